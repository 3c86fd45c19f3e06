// EventHub: one document listener per (event type, phase), dispatching to handlers in
// registration order. A handler that stops immediate propagation ends the dispatch.
export class EventHub {
  #target;
  #handlers = new Map();

  constructor(target) {
    this.#target = target;
  }

  on(type, handler, options = false) {
    const capture = typeof options === 'boolean' ? options : Boolean(options?.capture);
    const key = `${capture ? 'capture' : 'bubble'}:${type}`;
    let list = this.#handlers.get(key);
    if (!list) {
      list = [];
      this.#handlers.set(key, list);
      this.#target.addEventListener(type, (event) => EventHub.#dispatch(list, event), capture);
    }
    list.push(handler);
  }

  static #dispatch(list, event) {
    const own = event.stopImmediatePropagation;
    let stopped = false;
    event.stopImmediatePropagation = function stopImmediatePropagation() {
      stopped = true;
      return own.call(this);
    };
    try {
      for (const handler of [...list]) {
        handler(event);
        if (stopped) break;
      }
    } finally {
      delete event.stopImmediatePropagation;
      if (event.stopImmediatePropagation !== own) event.stopImmediatePropagation = own;
    }
  }
}
