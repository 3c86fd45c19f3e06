// Render scheduler: coalesces render requests into one per animation frame and holds them back
// while the user works with a drop-down, a protected text field or a text selection, so a
// render never closes a list, steals a field's focus or clears a selection.

export const POINTER_INTERACTION_MS = 1000;

export class RenderScheduler {
  #renderNow;
  #afterFrame;
  #env;
  #frames;
  #timers;
  #framePending = false;
  #selectOpen = false;
  #owedAfterSelect = false;
  #held = false;
  #pointerActive = false;
  #selectCloseTimer = null;
  #pointerTimer = null;

  // env: {protectedFieldFocused(), hasTextSelection(), isEditing(), clearTextSelection()}
  constructor({ renderNow, afterFrame = () => {}, env, frames = globalThis, timers = globalThis }) {
    this.#renderNow = renderNow;
    this.#afterFrame = afterFrame;
    this.#env = env;
    this.#frames = frames;
    this.#timers = timers;
  }

  request() {
    if (this.#selectOpen) {
      this.#owedAfterSelect = true;
      return;
    }
    if (this.#env.protectedFieldFocused()) return;
    if (this.#env.hasTextSelection() && !this.#pointerActive) {
      this.#held = true;
      return;
    }
    if (this.#framePending) return;
    this.#framePending = true;
    this.#frames.requestAnimationFrame(() => {
      this.#framePending = false;
      if (this.#selectOpen) {
        this.#owedAfterSelect = true;
        return;
      }
      this.#renderNow();
      this.#frames.requestAnimationFrame(() => this.#afterFrame());
    });
  }

  protectedFieldLeft() {
    this.#frames.requestAnimationFrame(() => this.request());
  }

  selectOpened() {
    this.#clearTimer('select');
    this.#selectOpen = true;
  }

  selectClosing() {
    this.#clearTimer('select');
    this.#selectCloseTimer = this.#timers.setTimeout(() => {
      this.#selectCloseTimer = null;
      this.#selectOpen = false;
      if (this.#owedAfterSelect) {
        this.#owedAfterSelect = false;
        this.request();
      }
    }, 0);
  }

  pointerPressed() {
    this.#startPointer(POINTER_INTERACTION_MS);
  }

  clicked() {
    this.#env.clearTextSelection();
    this.#startPointer(0);
  }

  selectionChanged() {
    if (this.#env.isEditing()) {
      this.#held = false;
      return;
    }
    this.#releaseHeld();
  }

  #startPointer(delay) {
    this.#pointerActive = true;
    this.#clearTimer('pointer');
    this.#pointerTimer = this.#timers.setTimeout(() => {
      this.#pointerTimer = null;
      this.#pointerActive = false;
      this.#releaseHeld();
    }, delay);
  }

  #releaseHeld() {
    if (!this.#held || this.#pointerActive || this.#env.hasTextSelection()) return;
    this.#held = false;
    this.request();
  }

  #clearTimer(which) {
    if (which === 'select') {
      if (this.#selectCloseTimer !== null) this.#timers.clearTimeout(this.#selectCloseTimer);
      this.#selectCloseTimer = null;
    } else {
      if (this.#pointerTimer !== null) this.#timers.clearTimeout(this.#pointerTimer);
      this.#pointerTimer = null;
    }
  }
}

// Fields a render must not replace while they have the focus; features add their own.
const PROTECTED_FIELDS = [
  '[data-inline-editing="true"]',
  '#onboarding-profile-name',
  '#template-name',
  '#template-description',
  '#template-prompt',
];
const SELECT_OPEN_KEYS = new Set(['Enter', ' ', 'Spacebar', 'ArrowDown', 'ArrowUp', 'Home', 'End']);
const INTERACTIVE = 'button, a, input, select, [role="button"]';

// Connects the scheduler to the document's events.
export function installRenderScheduler({ document, hub, state, renderNow, afterFrame, protectedFields = [] }) {
  const watch = { capture: true, slot: 'watch' };
  const guarded = [...PROTECTED_FIELDS, ...protectedFields];
  const selection = () => document.getSelection?.();
  const env = {
    protectedFieldFocused: () => {
      const active = document.activeElement;
      return Boolean(active && guarded.some((selector) => active.matches?.(selector)));
    },
    hasTextSelection: () => {
      const current = selection();
      return Boolean(current && current.rangeCount > 0 && !current.isCollapsed && current.toString() !== '');
    },
    isEditing: () => Boolean(state.editingDocument) || Boolean(document.querySelector('[data-document-editor]')),
    clearTextSelection: () => {
      const current = selection();
      if (current && !current.isCollapsed) current.removeAllRanges();
    },
  };
  const scheduler = new RenderScheduler({
    renderNow,
    afterFrame,
    env,
    frames: globalThis,
    timers: globalThis,
  });
  const isSelect = (target) => target?.tagName === 'SELECT';
  hub.on('pointerdown', (event) => {
    if (isSelect(event.target)) scheduler.selectOpened();
    if (event.target?.closest?.(INTERACTIVE)) scheduler.pointerPressed();
  }, watch);
  hub.on('keydown', (event) => {
    if (isSelect(event.target) && SELECT_OPEN_KEYS.has(event.key)) scheduler.selectOpened();
  }, watch);
  hub.on('change', (event) => {
    if (isSelect(event.target)) scheduler.selectClosing();
  }, watch);
  hub.on('keyup', (event) => {
    if (isSelect(event.target) && event.key === 'Escape') scheduler.selectClosing();
  }, watch);
  hub.on('focusout', (event) => {
    if (isSelect(event.target)) scheduler.selectClosing();
    if (guarded.some((selector) => event.target?.matches?.(selector))) scheduler.protectedFieldLeft();
  }, watch);
  hub.on('click', (event) => {
    if (event.target?.closest?.(INTERACTIVE)) scheduler.clicked();
  }, watch);
  hub.on('selectionchange', () => scheduler.selectionChanged(), watch);
  return scheduler;
}
