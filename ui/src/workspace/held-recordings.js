// Recordings made in this window whose storing failed (a full disk) live only in page memory:
// a recording waiting on the capture view, the audio of an entry whose processing could not
// store it, the report composer's dictation. The lock's reload and the window's close would end
// them, so both try to store them first, and neither goes ahead while one is still held here.
//
//   await storeHeldRecordings({ state, engine })   rejects with HeldRecordingNotStored
//
// A recording stored here keeps its place: the waiting file and the dictation are remembered as
// stored (the document then keeps them waiting), an entry takes its audio path.
import { isRecord } from '../core/app-state.js';
import { friendlyError } from '../errors/friendly-error.js';
import { isUnstoredRecording, persistAudioFile, rememberStored } from '../engine/persist-audio.js';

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
  return held;
}

// Stores every held recording it can; rejects after the last try when one could not be stored.
export async function storeHeldRecordings({ state, engine }) {
  let failure = null;
  for (const { file, entry } of heldRecordings(state)) {
    try {
      const path = await persistAudioFile(engine, file, entry);
      rememberStored(file, path);
      if (entry) state.unstoredAudio.delete(entry);
    } catch (error) {
      failure ??= error;
    }
  }
  if (failure) throw new HeldRecordingNotStored(friendlyError(failure));
}
