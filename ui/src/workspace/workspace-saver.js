// WorkspaceSaver: writes the workspace document back after changes. One save in flight at a
// time, a 300 ms debounce, comparison against the last stored text so renders that change
// nothing cost no command, and a growing retry delay after failures.

export const SAVE_DEBOUNCE_MS = 300;
const RETRY_BASE_MS = 1000;
const RETRY_MAX_MS = 30000;
const RETRY_MAX_DOUBLINGS = 5;

export function retryDelay(failures) {
  return Math.min(RETRY_MAX_MS, RETRY_BASE_MS * 2 ** Math.min(failures - 1, RETRY_MAX_DOUBLINGS));
}

export class WorkspaceSaver {
  #snapshot;
  #save;
  #afterSuccess;
  #timers;
  #timer = null;
  #storedText = '';
  #inFlight = null;
  #failures = 0;

  // snapshot(): the document to store; save(document): promise of the store call;
  // afterSuccess(): called after each stored document (errors ignored).
  constructor({ snapshot, save, afterSuccess = () => {}, timers = globalThis }) {
    this.#snapshot = snapshot;
    this.#save = save;
    this.#afterSuccess = afterSuccess;
    this.#timers = timers;
  }

  schedule() {
    this.#arm(SAVE_DEBOUNCE_MS);
  }

  prime(document) {
    this.#storedText = JSON.stringify(document);
  }

  // Takes `text`, the JSON text of the document as stored, as already stored.
  primeText(text) {
    this.#storedText = text;
  }

  markDirty() {
    this.#storedText = '';
  }

  // Answers true when it stored the document, false when nothing had changed; rejects with
  // the store call's error.
  async flush() {
    while (this.#inFlight) {
      try {
        await this.#inFlight;
      } catch {
        // The outcome of another caller's save is that caller's business.
      }
    }
    this.#disarm();
    const document = this.#snapshot();
    const text = JSON.stringify(document);
    if (text === this.#storedText) return false;
    // The call starts now, before any handler can change the document: the transport serialises
    // it on the call, so what is stored is exactly `text`.
    const attempt = (async () => this.#save(document))();
    this.#inFlight = attempt;
    try {
      await attempt;
      this.#storedText = text;
      this.#failures = 0;
      try {
        this.#afterSuccess();
      } catch {
        // Clean-up after a save must never turn the save into a failure.
      }
      return true;
    } catch (error) {
      this.#failures += 1;
      if (this.#timer === null) this.#arm(retryDelay(this.#failures));
      throw error;
    } finally {
      this.#inFlight = null;
      if (this.#timer === null && JSON.stringify(this.#snapshot()) !== text) this.schedule();
    }
  }

  #arm(delay) {
    this.#disarm();
    this.#timer = this.#timers.setTimeout(() => {
      this.#timer = null;
      this.flush().catch(() => {});
    }, delay);
  }

  #disarm() {
    if (this.#timer !== null) this.#timers.clearTimeout(this.#timer);
    this.#timer = null;
  }
}
