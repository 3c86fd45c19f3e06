// Stores an audio file encrypted through the back end: the whole file in one `store_audio` call
// under the file's own name. With an entry, the stored path is written into its `audioPath`.
// Answers the stored path.
//
//   await persistAudioFile(engine, file, entry)   // engine: the EngineClient
//
// A recording is stored the moment it is handed over, so that nothing recorded exists only in
// page memory (a lock reloads the page). What was stored that way is not stored again: a
// stored-recording record ({ name, size, type, duration, audioPath }, see storedRecording) and
// a file remembered with rememberStored answer their path without a call.
const storedFiles = new WeakMap();
// Recordings made in this page whose storing failed: they exist only in page memory until a later
// store succeeds, so nothing that makes way for new files may let them go.
// The value is the recording's duration text, so that it still waits with it once stored.
const unstoredRecordings = new WeakMap();
// Recordings made here and stored after their hand-over: file -> duration text.
const laterStored = new WeakMap();

export function rememberStored(file, path) {
  storedFiles.set(file, path);
  if (unstoredRecordings.has(file)) laterStored.set(file, unstoredRecordings.get(file));
  unstoredRecordings.delete(file);
}

export function rememberUnstored(file, duration = '') {
  unstoredRecordings.set(file, duration);
}

export function isUnstoredRecording(value) {
  return value !== null && typeof value === 'object' && unstoredRecordings.has(value);
}

// A recording made here, stored or still waiting to be stored: chosen files may be let go when
// the capture view starts afresh, these never without the user's word.
export function isOwnRecording(value) {
  return isStoredRecording(value) || isUnstoredRecording(value) || laterStored.has(value);
}

// What a waiting recording is in the stored document: its stored-recording record, also for a
// recording of this page stored after its hand-over; null for what is not stored.
export function waitingRecordOf(item) {
  if (isStoredRecording(item)) return storedRecording(item);
  if (item === null || typeof item !== 'object' || !laterStored.has(item)) return null;
  const { name, size, type } = item;
  return storedRecording({ name, size, type, duration: laterStored.get(item), audioPath: storedFiles.get(item) });
}

// A recording waiting on the capture view after it was stored: what the pending list shows and
// the processing needs, and nothing that lives only in this page (it is kept in the workspace).
export function storedRecording({ name, size, type, duration, audioPath }) {
  return { name, size, type, duration, audioPath };
}

// The stored-recording records among loaded values: anything else is stepped over.
export function isStoredRecording(value) {
  return (
    value !== null &&
    typeof value === 'object' &&
    typeof value.audioPath === 'string' &&
    value.audioPath !== '' &&
    typeof value.name === 'string'
  );
}

// The stored path of a stored-recording record or of a file stored at its hand-over; null for
// a file that lives only in this page.
export function storedPathOf(file) {
  if (isStoredRecording(file)) return file.audioPath;
  return (file && typeof file === 'object' && storedFiles.get(file)) || null;
}

export async function persistAudioFile(engine, file, entry = null) {
  let path = isStoredRecording(file) ? file.audioPath : storedFiles.get(file);
  if (path === undefined) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    path = await engine.storeAudio(file.name, bytes);
  }
  if (entry) entry.audioPath = path;
  return path;
}
