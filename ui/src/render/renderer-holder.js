// The current renderer and the after-render hooks. Every part of the page asks for a render
// only through render().

export function createRendererHolder() {
  let current = null;
  return {
    setRenderer(renderer) {
      if (typeof renderer !== 'function') throw new TypeError('Renderer must be a function');
      current = renderer;
    },
    getRenderer: () => current,
    render: () => current?.(),
  };
}

export class AfterRenderHooks {
  #hooks = [];
  #pendingContent = false;
  #frame = null;
  #frames;
  #log;

  // frames: {requestAnimationFrame, cancelAnimationFrame}
  constructor(frames = globalThis, log = console) {
    this.#frames = frames;
    this.#log = log;
  }

  register(hook) {
    if (typeof hook === 'function' && !this.#hooks.includes(hook)) this.#hooks.push(hook);
  }

  schedule({ contentChanged = false } = {}) {
    this.#pendingContent ||= Boolean(contentChanged);
    if (this.#frame !== null) this.#frames.cancelAnimationFrame(this.#frame);
    this.#frame = this.#frames.requestAnimationFrame(() => this.#run());
  }

  #run() {
    this.#frame = null;
    const contentChanged = this.#pendingContent;
    this.#pendingContent = false;
    for (const hook of this.#hooks) {
      try {
        hook({ contentChanged });
      } catch (error) {
        this.#log.error('After-render hook failed', error);
      }
    }
  }
}
