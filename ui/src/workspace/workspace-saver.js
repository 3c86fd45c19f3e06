// WorkspaceSaver: writes the workspace document back after changes. One save in flight at a
// time, a 300 ms debounce, comparison against the last stored text so renders that change
// nothing cost no command, and a growing retry delay after failures. The text is written in
// pieces (stored-text.js) and compared piece by piece, so a save of a large workspace costs
// the page the changed entries and one join, not a serialisation of everything.
import { StoredTextWriter, samePieces } from './stored-text.js';

export const SAVE_DEBOUNCE_MS = 300;
// However often changes keep coming (a download's progress, typing), a change is stored within
// this long: a debounce alone could put it off until the window is closed.
export const SAVE_MAX_WAIT_MS = 2000;
const RETRY_BASE_MS = 1000;
const RETRY_MAX_MS = 30000;
const RETRY_MAX_DOUBLINGS = 5;
// The slices in which the entries of a loaded document are written ahead, between the page's
// other work, so that the first save after loading finds them written.
const WARM_SLICE_MS = 8;

export function retryDelay(failures) {
  return Math.min(RETRY_MAX_MS, RETRY_BASE_MS * 2 ** Math.min(failures - 1, RETRY_MAX_DOUBLINGS));
}

export class WorkspaceSaver {
  #snapshot;
  #save;
  #afterSuccess;
  #onOutcome;
  #timers;
  #timer = null;
  #deadline = null;
  #writer;
  // What is stored: its pieces, or (after primeText, until a comparison turns it into pieces)
  // its text; '' when unknown.
  #storedPieces = null;
  #storedText = '';
  #warmTimer = null;
  // The loaded text and its pieces (adoptLoaded), until primeText takes them.
  #adopted = null;
  #inFlight = null;
  #failures = 0;

  // snapshot(): the document to store; save(document, text): promise of the store call, `text`
  // being the document's stored text, or with a keeper its parts (strings and numbers of kept
  // texts); afterSuccess(): called after each stored document (errors ignored); keeper: the
  // transport's keeper of entry texts (bridge.textKeeper()), or null; onOutcome(error): told
  // after every attempt whether the document is stored now (error null) or why not, so the
  // screen can say so until a save succeeds (errors of the callback ignored).
  constructor({ snapshot, save, afterSuccess = () => {}, onOutcome = () => {}, timers = globalThis, keeper = null }) {
    this.#writer = new StoredTextWriter(keeper);
    this.#snapshot = snapshot;
    this.#save = save;
    this.#afterSuccess = afterSuccess;
    this.#onOutcome = onOutcome;
    this.#timers = timers;
  }

  schedule() {
    this.#arm(SAVE_DEBOUNCE_MS);
    if (this.#deadline !== null) return;
    this.#deadline = this.#timers.setTimeout(() => {
      this.#deadline = null;
      this.flush().catch(() => {});
    }, SAVE_MAX_WAIT_MS);
  }

  prime(document) {
    this.#adopted = null;
    this.#storedPieces = this.#writer.pieces(document);
    this.#storedText = '';
  }

  // Takes `text`, the JSON text of the document as stored, as already stored.
  primeText(text) {
    const adopted = this.#adopted;
    this.#adopted = null;
    if (adopted !== null && adopted.text === text && adopted.pieces !== null) {
      this.#storedPieces = adopted.pieces;
      this.#storedText = '';
      // The loaded texts go to the keeper between the page's other work.
      if (this.#writer.keeps) this.#warmSoon();
      return;
    }
    this.#storedPieces = null;
    this.#storedText = text;
    this.#warmSoon();
  }

  // Takes the entries' texts from the stored `text` that `value` was just parsed from, before
  // anything changed it, so that neither the comparison nor the next save writes them again.
  // `kept` names the text as the transport keeps it (or is null).
  adoptLoaded(text, value, kept = null) {
    this.#adopted = { text, pieces: this.#writer.adopt(text, value, kept) };
  }

  // Takes the texts the transport keeps for the entries of the loaded `document` (an
  // outlined document, outlined-document.js) as their stored texts.
  adoptKept(document, entries) {
    this.#adopted = null;
    this.#writer.adoptKept(document, entries);
  }

  markDirty() {
    this.#adopted = null;
    this.#storedPieces = null;
    this.#storedText = '';
    if (this.#writer.keeps) this.#warmSoon();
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
    if (this.#deadline !== null) this.#timers.clearTimeout(this.#deadline);
    this.#deadline = null;
    const document = this.#snapshot();
    const pieces = this.#writer.pieces(document);
    if (this.#isStored(pieces)) {
      this.#tell(null);
      return false;
    }
    const text = this.#writer.sendable(pieces);
    // The call starts now, before any handler can change the document: the transport takes
    // `text` (or serialises the document) on the call, so what is stored is exactly `text`.
    const attempt = (async () => this.#save(document, text))();
    this.#inFlight = attempt;
    try {
      await attempt;
      this.#storedPieces = pieces;
      this.#storedText = '';
      this.#failures = 0;
      try {
        this.#afterSuccess();
      } catch {
        // Clean-up after a save must never turn the save into a failure.
      }
      this.#tell(null);
      return true;
    } catch (error) {
      this.#failures += 1;
      // Retried until it succeeds, however long that takes: the document is only in memory.
      if (this.#timer === null) this.#arm(retryDelay(this.#failures));
      this.#tell(error);
      throw error;
    } finally {
      this.#inFlight = null;
      if (this.#timer === null && !samePieces(this.#writer.pieces(this.#snapshot()), pieces)) this.schedule();
    }
  }

  // Whether anything is unsaved is the screen's business; its trouble never becomes the save's.
  #tell(error) {
    try {
      this.#onOutcome(error);
    } catch {
      // see above
    }
  }

  #isStored(pieces) {
    if (this.#storedPieces !== null) return samePieces(pieces, this.#storedPieces);
    if (this.#storedText === '' || this.#writer.join(pieces) !== this.#storedText) return false;
    this.#storedPieces = pieces;
    this.#storedText = '';
    return true;
  }

  // Writes the entries of the current document ahead in short slices.
  #warmSoon() {
    if (this.#warmTimer !== null) return;
    this.#warmTimer = this.#timers.setTimeout(() => {
      this.#warmTimer = null;
      const until = performance.now() + WARM_SLICE_MS;
      const document = this.#snapshot();
      if (!this.#writer.warm(document, until)) {
        this.#warmSoon();
        return;
      }
      // What is stored, in the pieces just made: the loaded text's own pieces, and with them
      // the whole loaded text, can go.
      const pieces = this.#writer.pieces(document);
      if (this.#storedPieces !== null && samePieces(pieces, this.#storedPieces)) this.#storedPieces = pieces;
    }, 0);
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
