// Session recordings cut off before they were stored: the program ended while the capture ran
// (a crash, a power cut, the window closed), or a stopped one's store failed or never answered
// before the page that held it went (a lock, the program's end). The back end keeps their
// working folders; after
// an unlock each one is exported by the capture program as a stop would have done, read back,
// stored encrypted and put among the recordings waiting for processing. Only once the
// workspace holding it is saved is its working folder removed; a recording that cannot be
// brought back stays where it is and is tried again at the next unlock.
//
//   const recovery = createInterruptedRecovery({...});
//   recovery.runOnce()   // once per page: a lock reloads the page, so once per unlock
import { germanDate } from '../../core/format.js';
import { persistAudioFile, storedRecording } from '../../engine/persist-audio.js';
import { RECORDING_ERRORS, RECOVERY_TEXTS } from '../../texts/recording-texts.js';
import { isHeldSession, pieceBytes } from './capturon-recorder.js';
import { durationText, recordingFileName } from './recording-format.js';

const MIME_TYPE = 'audio/mp4';
const two = (value) => String(value).padStart(2, '0');

// "14.12.2026, 20:31" in local time.
export function recordingStamp(ms) {
  const at = new Date(ms);
  return `${germanDate(ms)}, ${two(at.getHours())}:${two(at.getMinutes())}`;
}

// invoke(command, args): the bridge; engine: the EngineClient (storeAudio);
// saveNow() resolves once the workspace is stored; durationOf(file) -> "mm:ss" or '';
// notify(text) shows a notice; message(error) -> the user's text of a failure;
// track(job): keeps the idle lock from reloading the page in the middle.
export function createInterruptedRecovery({
  state,
  render,
  invoke,
  engine,
  saveNow,
  durationOf,
  notify,
  message,
  track = (job) => job(),
}) {
  let started = false;

  async function readBack(id, size) {
    const pieces = [];
    for (let offset = 0; offset < size; ) {
      const piece = pieceBytes(await invoke('read_recovered_capturon', { id, offset }));
      if (piece.length === 0 || offset + piece.length > size) throw new Error(RECORDING_ERRORS.nativeIncomplete);
      pieces.push(piece);
      offset += piece.length;
    }
    return pieces;
  }

  // Answers whether a recording was brought back (false: nothing had been recorded).
  async function recoverOne({ id, startedAt }) {
    const answer = await invoke('recover_capturon', { id });
    if (answer === null || answer === undefined) return false;
    const pieces = await readBack(id, Number(answer.size));
    const name = recordingFileName({ native: true, mimeType: MIME_TYPE, at: new Date(startedAt) });
    const file = new File(pieces, name, { type: MIME_TYPE });
    // The capture program knows the length; a file's metadata is the fallback.
    const seconds = Number(answer.seconds);
    const duration = seconds > 0 ? durationText(Math.round(seconds)) : await durationOf(file);
    const audioPath = await persistAudioFile(engine, file);
    state.pendingUploads = [
      ...state.pendingUploads,
      storedRecording({ name, size: file.size, type: MIME_TYPE, duration, audioPath }),
    ];
    render();
    await saveNow();
    try {
      await invoke('remove_recovered_capturon', { id });
    } catch {
      // Stored and listed: at worst the next unlock offers it a second time.
    }
    return true;
  }

  async function recoverAll() {
    let found;
    try {
      found = await invoke('interrupted_recordings', {});
    } catch (error) {
      notify(RECOVERY_TEXTS.listFailed(message(error)));
      return;
    }
    const notices = [];
    for (const recording of Array.isArray(found) ? found : []) {
      // Stopped here and not yet stored: this page stores it (or the user discards it).
      if (isHeldSession(recording?.id)) continue;
      const stamp = recordingStamp(Number(recording?.startedAt));
      try {
        if (await recoverOne(recording)) notices.push(RECOVERY_TEXTS.recovered(stamp));
      } catch (error) {
        notices.push(RECOVERY_TEXTS.failed(stamp, message(error)));
      }
    }
    if (notices.length > 0) notify(notices.join(' '));
  }

  return {
    runOnce() {
      if (started) return null;
      started = true;
      return track(recoverAll);
    },
  };
}
