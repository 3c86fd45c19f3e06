// CapturonRecorder: the native session recording of the back end behind the recorder interface.
// Capture runs from creation (`start_capturon`); stop reads the M4A file back in the pieces the
// back end answers (at most 262,144 bytes each) and joins them once. The back end's working copy
// stays until `release()`: the one who takes the recording lets it go once it is stored
// encrypted, as until then it is the only copy a reload, a lock or the program's end leaves.
// A stop that fails never lets it go either: the sound recorded until then is in the working
// folder, and the recovery exports and stores it from there.
import { RECORDING_ERRORS } from '../../texts/recording-texts.js';

const LEVEL_BINS = 128;

// This page's session recordings whose working copy the back end keeps for them (ids): the
// recovery after an unlock must not offer one of them a second time while the page holds it.
const heldSessions = new Set();

export function isHeldSession(id) {
  return heldSessions.has(String(id));
}

export function pieceBytes(piece) {
  if (piece instanceof Uint8Array) return piece;
  if (piece instanceof ArrayBuffer) return new Uint8Array(piece);
  return Array.isArray(piece) ? Uint8Array.from(piece) : new Uint8Array(0);
}

export class CapturonRecorder {
  mimeType = 'audio/mp4';
  state = 'inactive';
  ondataavailable = null;
  onstop = null;
  onerror = null;
  // Called once, with the cause, when the capture program has ended on its own while recording
  // (the sound server went away, the disk is full): the back end's level then fails.
  onended = null;
  #invoke;
  #id;
  #level = 0;
  #levelInFlight = false;
  #released = false;
  #ended = false;

  // Creation fails when `start_capturon` fails.
  static async create(invoke) {
    const id = await invoke('start_capturon', {});
    return new CapturonRecorder(invoke, id);
  }

  constructor(invoke, id) {
    this.#invoke = invoke;
    this.#id = id;
    heldSessions.add(String(id));
    const recorder = this;
    // The level source of the meter: every bin holds the back end's level.
    this.analyser = {
      frequencyBinCount: LEVEL_BINS,
      getByteFrequencyData(bins) {
        bins.fill(Math.round(recorder.#level * 255));
      },
      disconnect() {
        recorder.#level = 0;
      },
    };
  }

  get id() {
    return this.#id;
  }

  async updateLevel() {
    if (this.#levelInFlight || this.#released || this.state !== 'recording') return;
    this.#levelInFlight = true;
    try {
      const level = Number(await this.#invoke('capturon_level', { id: this.#id }));
      const usable = Number.isFinite(level) && !this.#released && this.state === 'recording';
      this.#level = usable ? Math.min(1, Math.max(0, level)) : 0;
    } catch (error) {
      this.#level = 0;
      if (!this.#released && this.state === 'recording' && !this.#ended) {
        this.#ended = true;
        this.onended?.(error);
      }
    } finally {
      this.#levelInFlight = false;
    }
  }

  start() {
    this.state = 'recording';
  }

  async stop() {
    if (this.state !== 'recording') return;
    this.state = 'inactive';
    let data;
    try {
      const answer = await this.#invoke('stop_capturon', { id: this.#id });
      const size = Number(answer?.size);
      const pieces = [];
      for (let offset = 0; offset < size; ) {
        const piece = pieceBytes(await this.#invoke('read_capturon', { id: this.#id, offset }));
        if (piece.length === 0 || offset + piece.length > size) throw new Error(RECORDING_ERRORS.nativeIncomplete);
        pieces.push(piece);
        offset += piece.length;
      }
      data = new Blob(pieces, { type: 'audio/mp4' });
    } catch (error) {
      // Whether the stop or the read-back failed, the back end keeps the working folder with
      // everything recorded; the one who handles the failure recovers it from there, or lets it
      // go to the recovery after the next unlock (forget).
      this.onerror?.(error);
      return;
    }
    this.ondataavailable?.({ data });
    this.onstop?.();
  }

  async cancel() {
    this.state = 'inactive';
    await this.#release();
  }

  // The session is no longer this page's to store: the recovery after the next unlock offers it.
  forget() {
    heldSessions.delete(String(this.#id));
  }

  // Once the recording is stored encrypted, or discarded: the back end ends the capture program
  // and deletes its working folder. Only the first call asks it.
  release() {
    return this.#release();
  }

  async #release() {
    if (this.#released) return;
    this.#released = true;
    heldSessions.delete(String(this.#id));
    await this.#invoke('release_capturon', { id: this.#id });
  }
}
