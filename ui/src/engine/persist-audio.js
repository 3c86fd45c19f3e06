// Stores an audio file encrypted through the back end: the whole file in one `store_audio` call
// under the file's own name. With an entry, the stored path is written into its `audioPath`.
// Answers the stored path.
//
//   await persistAudioFile(engine, file, entry)   // engine: the EngineClient
export async function persistAudioFile(engine, file, entry = null) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const path = await engine.storeAudio(file.name, bytes);
  if (entry) entry.audioPath = path;
  return path;
}
