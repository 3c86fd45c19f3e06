// CapturonRecorder: the native session recording of the back end behind the recorder interface.
// Capture runs from creation (`start_capturon`); stop ends it and has the capture program export
// the session into its working folder. The recording is never read into the page: `storeOnce`
// has the back end store the exported file encrypted straight from the working folder, the way
// the recovery stores a cut-off session (the folder names the stored file before it appears, so
// however often it is asked, and whenever the program ends, there is one stored copy). The
// working folder stays until `release()`: the one who takes the recording lets it go once the
// workspace that offers the stored recording is saved, as until then the folder is what the
// recovery after the next unlock brings it back from.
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
    try {
      const answer = await this.#invoke('stop_capturon', { id: this.#id });
      if (!(Number(answer?.size) > 0)) throw new Error(RECORDING_ERRORS.nativeIncomplete);
    } catch (error) {
      // The back end keeps the working folder with everything recorded; the one who handles the
      // failure recovers it from there, or lets it go to the recovery after the next unlock
      // (forget).
      this.onerror?.(error);
      return;
    }
    this.onstop?.();
  }

  // Stores the stopped session encrypted under `filename` (the back end shortens a long one);
  // answers { audioPath, size, seconds }. Asked again, it answers the same stored file.
  storeOnce(filename) {
    return this.#invoke('store_recovered_capturon', { id: this.#id, filename });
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
