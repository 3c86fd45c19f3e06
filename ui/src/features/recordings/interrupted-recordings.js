// Session recordings cut off before they were stored: the program ended while the capture ran
// (a crash, a power cut, the window closed), the capture ended on its own (the sound server went
// away, the disk filled), a stop failed, or a stopped one's store failed or never answered
// before the page that held it went (a lock, the program's end). The back end keeps their
// working folders. Each one is exported by the capture program as a stop would have done and
// stored encrypted by the back end, which notes in the working folder which stored file it
// became before that file appears: a second attempt, whenever the program ended, answers that
// one file and never stores a second copy. The page then makes sure exactly one waiting
// recording points at it, and only once the workspace holding it is saved is the working folder
// removed; a recording that cannot be brought back stays where it is and is tried again at the
// next unlock.
//
//   const recovery = createInterruptedRecovery({...});
//   recovery.runOnce()            // once per page: a lock reloads the page, so once per unlock
//   recovery.recoverNow(session)  // a session of this page whose capture or stop failed
import { isRecord } from '../../core/app-state.js';
import { germanDate } from '../../core/format.js';
import { FAILURE } from '../../core/notice.js';
import { storedPathOf, storedRecording } from '../../engine/persist-audio.js';
import { RECOVERY_TEXTS } from '../../texts/recording-texts.js';
import { retryDelay } from '../../workspace/workspace-saver.js';
import { isHeldSession } from './capturon-recorder.js';
import { durationText, recordingFileName } from './recording-format.js';

const MIME_TYPE = 'audio/mp4';
const two = (value) => String(value).padStart(2, '0');

// "14.12.2026, 20:31" in local time.
export function recordingStamp(ms) {
  const at = new Date(ms);
  return `${germanDate(ms)}, ${two(at.getHours())}:${two(at.getMinutes())}`;
}

// The start of a session in milliseconds from its id (nanoseconds since 1970, as text).
export function sessionStart(id) {
  const digits = String(id ?? '');
  return /^\d{7,}$/.test(digits) ? Number(digits.slice(0, -6)) : Date.now();
}

// The recorded sources a recovery left out, in the user's words.
export function skippedSourcesText(skipped) {
  const names = (Array.isArray(skipped) ? skipped : [])
    .filter((name) => typeof name === 'string' && name !== '')
    .map((name) => RECOVERY_TEXTS.sourceNames[name] ?? name);
  return names.length ? ` ${RECOVERY_TEXTS.skipped(names)}` : '';
}

// A working folder goes only once a workspace that offers its stored recording is saved: this
// saves, then lets the folder go (release). Answers the save's error, or null when it went
// through. After a failed save it asks again in the background, after each of the saver's own
// retry delays, until a save has gone through, and only then lets the folder go; should the page
// end first, the folder stays, and the recovery after the next unlock finds its recording stored
// and already offered. wait(ms) resolves after that long.
export async function saveThenRelease({ saveNow, release, wait }) {
  try {
    await saveNow();
  } catch (error) {
    releaseOnceSaved({ saveNow, release, wait });
    return error;
  }
  await release();
  return null;
}

async function releaseOnceSaved({ saveNow, release, wait }) {
  for (let failures = 1; ; failures += 1) {
    await wait(retryDelay(failures));
    try {
      await saveNow();
      break;
    } catch {
      // The saver tries again; so does this.
    }
  }
  await release();
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// invoke(command, args): the bridge; saveNow() resolves once the workspace is stored;
// notify(text, kind) shows a notice; message(error) -> the user's text of a failure;
// track(job): keeps the idle lock from reloading the page in the middle.
// wait(ms): a pause, for the retries of a failed save.
export function createInterruptedRecovery({
  state,
  render,
  invoke,
  saveNow,
  notify,
  message,
  track = (job) => job(),
  wait = sleep,
}) {
  let started = false;

  function alreadyWaiting(audioPath) {
    const lists = [state.pendingUploads, state.queuedUploads].filter(Array.isArray);
    if (lists.some((list) => list.some((item) => storedPathOf(item) === audioPath))) return true;
    return state.recordings.some((entry) => isRecord(entry) && entry.audioPath === audioPath);
  }

  // Exactly one waiting recording for the stored file: one a save before the program's end
  // already holds is not added a second time.
  function offer(startedAt, stored) {
    const audioPath = String(stored?.audioPath ?? '');
    if (audioPath === '') throw new Error(RECOVERY_TEXTS.noStoredPath);
    if (alreadyWaiting(audioPath)) return;
    const name = recordingFileName({ native: true, mimeType: MIME_TYPE, at: new Date(startedAt) });
    const seconds = Number(stored.seconds);
    const duration = seconds > 0 ? durationText(Math.round(seconds)) : '';
    const size = Number(stored.size) || 0;
    state.pendingUploads = [...state.pendingUploads, storedRecording({ name, size, type: MIME_TYPE, duration, audioPath })];
  }

  // Answers null when nothing had been recorded, else { skipped, saveError }: the sources left
  // out, and the cause when the workspace holding the recording could not be saved (the working
  // folder then stays until a later save goes through, or else the next unlock finds the
  // recording stored).
  async function recoverOne({ id, startedAt, stored = null }) {
    let skipped = [];
    let kept = stored;
    if (!kept) {
      const exported = await invoke('recover_capturon', { id });
      if (exported === null || exported === undefined) return null;
      skipped = Array.isArray(exported.skipped) ? exported.skipped : [];
      const filename = recordingFileName({ native: true, mimeType: MIME_TYPE, at: new Date(startedAt) });
      kept = await invoke('store_recovered_capturon', { id, filename });
      if (!(Number(kept?.seconds) > 0) && Number(exported.seconds) > 0) kept = { ...kept, seconds: exported.seconds };
    }
    offer(startedAt, kept);
    render();
    // Stored and listed: should the removal fail, the next unlock finds it so and removes the folder.
    const remove = () => invoke('remove_recovered_capturon', { id }).catch(() => {});
    const unsaved = await saveThenRelease({ saveNow, release: remove, wait });
    return { skipped, saveError: unsaved ? message(unsaved) : '' };
  }

  // While a recovery runs, the page says so (an export of a long session takes minutes).
  async function shown(stamp, job) {
    state.recoveringRecordings = [...(state.recoveringRecordings ?? []), stamp];
    render();
    try {
      return await job();
    } finally {
      const list = [...state.recoveringRecordings];
      list.splice(list.indexOf(stamp), 1);
      state.recoveringRecordings = list;
      render();
    }
  }

  async function recoverAll() {
    let found;
    try {
      found = await invoke('interrupted_recordings', {});
    } catch (error) {
      notify(RECOVERY_TEXTS.listFailed(message(error)), FAILURE);
      return;
    }
    const notices = [];
    let failed = false;
    for (const recording of Array.isArray(found) ? found : []) {
      // Stopped here and not yet stored: this page stores it (or the user discards it).
      if (isHeldSession(recording?.id)) continue;
      const startedAt = Number(recording?.startedAt);
      const stamp = recordingStamp(startedAt);
      try {
        const outcome = await shown(stamp, () =>
          recoverOne({ id: recording.id, startedAt, stored: recording.stored ?? null }),
        );
        if (!outcome) continue;
        const skipped = skippedSourcesText(outcome.skipped);
        if (outcome.saveError) {
          failed = true;
          notices.push(RECOVERY_TEXTS.recoveredUnsaved(stamp, outcome.saveError) + skipped);
        } else {
          notices.push(RECOVERY_TEXTS.recovered(stamp) + skipped);
        }
      } catch (error) {
        failed = true;
        notices.push(RECOVERY_TEXTS.failed(stamp, message(error)));
      }
    }
    if (notices.length > 0) notify(notices.join(' '), failed ? FAILURE : undefined);
  }

  return {
    runOnce() {
      if (started) return null;
      started = true;
      return track(recoverAll);
    },
    // A session of this page that ended without a file: exported and stored at once. Answers
    // as recoverOne; rejects when it cannot be brought back now.
    recoverNow({ id, startedAt = sessionStart(id) }) {
      return track(() => shown(recordingStamp(startedAt), () => recoverOne({ id, startedAt })));
    },
  };
}
