// EventHub: one document listener per (event type, phase), dispatching to handlers in one
// explicit order of slots, and in registration order within a slot. A handler that stops
// immediate propagation ends the dispatch, so a key the dialog answers never reaches the
// editor behind it, and an Escape the editor answers never closes a menu.
//   watch   observers that never consume an event (render scheduling)
//   dialog  a modal dialog takes every key while it is open
//   editor  the open document edit and inline fields
//   menus   open menus
//   tabs    tab lists
//   page    everything else (shortcuts, feature handlers)
export const HUB_SLOTS = Object.freeze(['watch', 'dialog', 'editor', 'menus', 'tabs', 'page']);

export class EventHub {
  #target;
  #handlers = new Map();
  #added = 0;

  constructor(target) {
    this.#target = target;
  }

  // options: true/false (capture) or {capture, slot}; the slot defaults to 'page'.
  on(type, handler, options = false) {
    const capture = typeof options === 'boolean' ? options : Boolean(options?.capture);
    const slot = (typeof options === 'object' && options?.slot) || 'page';
    const rank = HUB_SLOTS.indexOf(slot);
    if (rank < 0) throw new RangeError(`Unknown event slot: ${slot}`);
    if (typeof handler !== 'function') throw new TypeError('Event handler must be a function');
    const key = `${capture ? 'capture' : 'bubble'}:${type}`;
    let list = this.#handlers.get(key);
    if (!list) {
      list = [];
      this.#handlers.set(key, list);
      this.#target.addEventListener(type, (event) => EventHub.#dispatch(list, event), capture);
    }
    list.push({ handler, rank, order: (this.#added += 1) });
    list.sort((a, b) => a.rank - b.rank || a.order - b.order);
  }

  static #dispatch(list, event) {
    const own = event.stopImmediatePropagation;
    let stopped = false;
    event.stopImmediatePropagation = function stopImmediatePropagation() {
      stopped = true;
      return own.call(this);
    };
    try {
      for (const { handler } of [...list]) {
        handler(event);
        if (stopped) break;
      }
    } finally {
      delete event.stopImmediatePropagation;
      if (event.stopImmediatePropagation !== own) event.stopImmediatePropagation = own;
    }
  }
}

// A form of the page never submits the browser's way: that would load the page anew, with the
// typed values in its address and everything unsaved lost. Each form answers its own submit
// (the handlers on the form itself still run); this only keeps the browser from navigating.
export function installSubmitGuard(hub) {
  hub.on('submit', (event) => event.preventDefault(), { capture: true, slot: 'watch' });
}
