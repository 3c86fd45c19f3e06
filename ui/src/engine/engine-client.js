// The page's one wrapper of the engine and report-upload commands.
//
//   const engine = new EngineClient({ invoke: bridge.invoke, jobs });
//   engine.transcribeRecording({ audioPath, llmModelId, asrModelId })   -> {transcript, sentences}
//   engine.summarizeTranscript({ sourceText, llmModelId, documentationPrompt }) -> {summary}
//   engine.processRecording({ audioPath, llmModelId, documentationPrompt })
//                                                -> {transcript, sentences, summary, summary_error}
//   engine.processReport({ sourceText, llmModelId, reportPrompt, visionHandles }) -> {content}
//   engine.extractReportDocuments(handles)  -> the joined text
//   engine.uploadReportFile(file, { stopped }) -> the upload handle (released again when a piece
//                                              fails, or once stopped() answers true)
//   engine.releaseReportUploads(handles)    -> nothing; an empty list sends nothing
//   engine.storeAudio(filename, bytes)      -> the stored path; bytes is a Uint8Array
//   engine.pending()                        -> engine jobs started and not yet settled
//
// `onTurn()`, where an engine operation takes it, is called when the job leaves the queue and
// goes to the back end: until then it only waits.
//
// The queue only works when the whole page shares one client: features get it through
//   const engine = sharedEngineClient({ invoke: bridge.invoke, jobs });
// which answers the same client for the same JobTracker (the page session has one).
//
// The four engine operations run through one queue, one at a time in the order they were asked
// for: the speech recogniser stops a running language-model server, so a job started beside
// another would make the other fail. A failing job does not hold up the next one. Every call of
// this client, queued or not, is counted by the session's JobTracker from the moment it is asked
// for until it settles, so the idle lock never reloads the page in the middle of a job, also
// while a job still waits for its turn. The client adds no checks and no time limits of its own:
// a failure is the back end's error text, and the back end's limits end every job.
import { REPORT_FILE_SIZE_REFUSED } from '../texts/recording-texts.js';

export const DEFAULT_ASR_MODEL_ID = 'parakeet-tdt-0-6b-v3';
// Largest piece `append_report_upload` takes, and the largest report document in bytes.
export const UPLOAD_PIECE_BYTES = 65536;
export const MAX_REPORT_FILE_BYTES = 10485760;

const sharedClients = new WeakMap();

// The failure of an upload whose caller stopped it: no further piece was sent and the handle is
// released.
export class UploadStopped extends Error {
  constructor() {
    super('Upload stopped');
    this.name = 'UploadStopped';
  }
}

export function sharedEngineClient({ invoke, jobs }) {
  let client = sharedClients.get(jobs);
  if (!client) {
    client = new EngineClient({ invoke, jobs });
    sharedClients.set(jobs, client);
  }
  return client;
}

export class EngineClient {
  #invoke;
  #jobs;
  #tail = Promise.resolve();
  #pending = 0;

  // invoke(command, args) answers a promise (the bridge's invoke); jobs is the session's
  // JobTracker.
  constructor({ invoke, jobs }) {
    this.#invoke = invoke;
    this.#jobs = jobs;
  }

  pending() {
    return this.#pending;
  }

  // wanted(): as for processRecording.
  transcribeRecording({ audioPath, llmModelId, asrModelId = DEFAULT_ASR_MODEL_ID, wanted, onTurn }) {
    return this.#runEngine(
      {
        operation: 'transcribe_recording',
        audio_path: audioPath,
        llm_model_id: llmModelId,
        asr_model_id: asrModelId,
      },
      wanted,
      onTurn,
    );
  }

  summarizeTranscript({ sourceText, llmModelId, documentationPrompt, wanted }) {
    return this.#runEngine(
      {
        operation: 'summarize_transcript',
        llm_model_id: llmModelId,
        source_text: sourceText,
        documentation_prompt: documentationPrompt,
      },
      wanted,
    );
  }

  // No speech model key: the back end's default applies.
  // wanted(): false once the job's result has no place any more (see JobTracker).
  processRecording({ audioPath, llmModelId, documentationPrompt, wanted }) {
    return this.#runEngine(
      {
        operation: 'process_recording',
        audio_path: audioPath,
        llm_model_id: llmModelId,
        documentation_prompt: documentationPrompt,
      },
      wanted,
    );
  }

  processReport({ sourceText, llmModelId, reportPrompt, visionHandles = [], onTurn }) {
    return this.#runEngine(
      {
        operation: 'process_report',
        llm_model_id: llmModelId,
        report_prompt: reportPrompt,
        source_text: sourceText,
        vision_handles: visionHandles,
      },
      undefined,
      onTurn,
    );
  }

  extractReportDocuments(handles) {
    return this.#call('extract_report_documents', { handles });
  }

  async releaseReportUploads(handles) {
    if (!Array.isArray(handles) || handles.length === 0) return;
    await this.#call('release_report_uploads', { handles });
  }

  storeAudio(filename, bytes) {
    return this.#call('store_audio', { filename, bytes });
  }

  // Pieces go one after the other, each read only when it is sent, so a 10 MB document never
  // sits in memory twice. stopped() is asked before every piece: a cancelled report sends
  // nothing more and gives its handle back after the piece under way.
  uploadReportFile(file, { stopped = () => false } = {}) {
    return this.#jobs.track(async () => {
      const size = file?.size ?? 0;
      if (!(size >= 1 && size <= MAX_REPORT_FILE_BYTES)) throw new Error(REPORT_FILE_SIZE_REFUSED);
      const handle = await this.#invoke('begin_report_upload', { filename: file.name, size });
      try {
        for (let offset = 0; offset < size; offset += UPLOAD_PIECE_BYTES) {
          if (stopped()) throw new UploadStopped();
          const piece = file.slice(offset, Math.min(size, offset + UPLOAD_PIECE_BYTES));
          const chunk = new Uint8Array(await piece.arrayBuffer());
          await this.#invoke('append_report_upload', { handle, offset, chunk });
        }
      } catch (error) {
        await Promise.resolve()
          .then(() => this.#invoke('release_report_uploads', { handles: [handle] }))
          .catch(() => {});
        throw error;
      }
      return handle;
    });
  }

  #call(command, args) {
    return this.#jobs.track(() => this.#invoke(command, args));
  }

  // Keys without a value are left out, so the back end sees a missing key (its own refusal text)
  // whatever the transport does with undefined.
  #runEngine(fields, wanted = undefined, onTurn = undefined) {
    const request = Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== undefined));
    this.#pending += 1;
    return this.#jobs.track(() => {
      const turn = this.#tail.then(() => {
        onTurn?.();
        return this.#invoke('run_engine', { request });
      });
      this.#tail = turn.then(
        () => {},
        () => {},
      );
      return turn.finally(() => {
        this.#pending -= 1;
      });
    }, wanted);
  }
}
