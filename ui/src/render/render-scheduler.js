// Render scheduler: coalesces render requests into one per animation frame and holds them back
// while the user works with a drop-down, a protected text field or a text selection, so a
// render never closes a list, steals a field's focus or clears a selection. A pressed control
// also holds them until it is released: replaced between press and release, it would never
// get its click (the browser sends it to an ancestor both elements share).
// Holding a render never holds a save: a request that is held or dropped still asks for the
// workspace save the render would have asked for, so a job that ends while the user types in a
// title field is on disk at once.

export const POINTER_INTERACTION_MS = 1000;

export class RenderScheduler {
  #renderNow;
  #afterFrame;
  #saveWhileHeld;
  #env;
  #frames;
  #timers;
  #framePending = false;
  #selectOpen = false;
  #owedAfterSelect = false;
  #held = false;
  #pointerActive = false;
  #pressed = false;
  #owedAfterPress = false;
  #selectCloseTimer = null;
  #pointerTimer = null;
  #pressTimer = null;

  // env: {protectedFieldFocused(), hasTextSelection(), isEditing(), clearTextSelection()}
  // saveWhileHeld(): asks for the workspace save (debounced by the saver).
  constructor({ renderNow, afterFrame = () => {}, saveWhileHeld = () => {}, env, frames = globalThis, timers = globalThis }) {
    this.#renderNow = renderNow;
    this.#afterFrame = afterFrame;
    this.#saveWhileHeld = saveWhileHeld;
    this.#env = env;
    this.#frames = frames;
    this.#timers = timers;
  }

  request() {
    if (this.#heldByControl() || this.#env.protectedFieldFocused()) {
      this.#saveWhileHeld();
      return;
    }
    if (this.#env.hasTextSelection() && !this.#pointerActive) {
      this.#held = true;
      this.#saveWhileHeld();
      return;
    }
    if (this.#framePending) return;
    this.#framePending = true;
    this.#frames.requestAnimationFrame(() => {
      this.#framePending = false;
      // A field may have taken the focus between the request and its frame (a title clicked
      // while a job's progress asked for a render): replaced now, what is typed next is lost.
      // Leaving the field renders what is owed.
      if (this.#heldByControl() || this.#env.protectedFieldFocused()) {
        this.#saveWhileHeld();
        return;
      }
      this.#renderNow();
      this.#frames.requestAnimationFrame(() => this.#afterFrame());
    });
  }

  // An open drop-down or a pressed control owes the render to its own end; checked again when
  // the frame comes, since either may have begun after the request.
  #heldByControl() {
    if (this.#selectOpen) this.#owedAfterSelect = true;
    else if (this.#pressed) this.#owedAfterPress = true;
    else return false;
    return true;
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

  // A press that never sees its release (let go outside the window) holds renders no longer
  // than the interaction lasts.
  pointerPressed() {
    this.#startPointer(POINTER_INTERACTION_MS);
    // A drop-down's list takes the release; its own hold ends with its change.
    if (this.#selectOpen) return;
    this.#pressed = true;
    if (this.#pressTimer !== null) this.#timers.clearTimeout(this.#pressTimer);
    this.#pressTimer = this.#timers.setTimeout(() => this.#releasePress(), POINTER_INTERACTION_MS);
  }

  // A release over the pressed control is followed by its click in the same task, which lets
  // the owed render go before the page's own handlers ask for theirs (so a focus they set in
  // the next frame finds the new markup); a release elsewhere lets it go a moment later.
  pointerReleased() {
    if (!this.#pressed) return;
    if (this.#pressTimer !== null) this.#timers.clearTimeout(this.#pressTimer);
    this.#pressTimer = this.#timers.setTimeout(() => this.#releasePress(), 0);
  }

  clicked() {
    this.#env.clearTextSelection();
    this.#startPointer(0);
    if (this.#pressed) this.#releasePress();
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

  #releasePress() {
    if (this.#pressTimer !== null) this.#timers.clearTimeout(this.#pressTimer);
    this.#pressTimer = null;
    this.#pressed = false;
    if (!this.#owedAfterPress) return;
    this.#owedAfterPress = false;
    this.request();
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
export function installRenderScheduler({ document, hub, state, renderNow, afterFrame, saveWhileHeld, protectedFields = [] }) {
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
    saveWhileHeld,
    env,
    frames: globalThis,
    timers: globalThis,
  });
  const isSelect = (target) => target?.tagName === 'SELECT';
  hub.on('pointerdown', (event) => {
    if (isSelect(event.target)) scheduler.selectOpened();
    if (event.target?.closest?.(INTERACTIVE)) scheduler.pointerPressed();
  }, watch);
  hub.on('pointerup', () => scheduler.pointerReleased(), watch);
  hub.on('pointercancel', () => scheduler.pointerReleased(), watch);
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
