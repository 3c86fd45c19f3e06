// Recordings made in this window whose storing failed (a full disk) live only in page memory:
// a recording waiting on the capture view, the audio of an entry whose processing could not
// store it, the report composer's dictation, a failed or cancelled report's dictation. The lock's
// reload and the window's close would end them, so both try to store them first, and neither goes
// ahead while one is still held here.
//
//   await storeHeldRecordings({ state, engine })   rejects with HeldRecordingNotStored
//
// A recording stored here keeps its place: the waiting file and the dictation are remembered as
// stored (the document then keeps them waiting), an entry takes its audio path, a report its
// stored dictation.
import { isRecord } from '../core/app-state.js';
import { friendlyError } from '../errors/friendly-error.js';
import { isUnstoredRecording, persistAudioFile, rememberStored, storedRecording } from '../engine/persist-audio.js';

export class HeldRecordingNotStored extends Error {
  // cause: the friendly text of why the store failed.
  constructor(cause) {
    super(cause);
    this.name = 'HeldRecordingNotStored';
    this.detail = cause;
  }
}

// Answers the held recordings, each with the entry that takes its path (or null).
export function heldRecordings(state) {
  const held = [];
  for (const list of [state.queuedUploads, state.pendingUploads]) {
    for (const file of Array.isArray(list) ? list : []) if (isUnstoredRecording(file)) held.push({ file, entry: null });
  }
  for (const entry of Array.isArray(state.recordings) ? state.recordings : []) {
    // An entry at work stores its audio in its own job.
    if (!isRecord(entry) || entry.audioPath || entry.status === 'PROCESSING') continue;
    const file = state.unstoredAudio?.get(entry);
    if (isUnstoredRecording(file)) held.push({ file, entry });
  }
  const dictation = state.report?.audio;
  if (isUnstoredRecording(dictation) && dictation !== state.report.usedAudio) held.push({ file: dictation, entry: null });
  // A report's dictation outlives the composer that recorded it: its entry keeps it for its retry.
  for (const report of Array.isArray(state.reports) ? state.reports : []) {
    if (!isRecord(report) || report.status === 'COMPLETED' || report.status === 'PROCESSING') continue;
    const file = state.unstoredAudio?.get(report);
    if (isUnstoredRecording(file)) held.push({ file, entry: null, report });
  }
  return held;
}

// Stores every held recording it can; rejects after the last try when one could not be stored.
export async function storeHeldRecordings({ state, engine }) {
  let failure = null;
  for (const { file, entry, report = null } of heldRecordings(state)) {
    try {
      const path = await persistAudioFile(engine, file, entry);
      rememberStored(file, path);
      if (entry) state.unstoredAudio.delete(entry);
      if (report) {
        const { name, size, type } = file;
        report.audio = storedRecording({ name, size, type, audioPath: path });
        state.unstoredAudio.delete(report);
      }
    } catch (error) {
      failure ??= error;
    }
  }
  if (failure) throw new HeldRecordingNotStored(friendlyError(failure));
}
