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
//   engine.atWork()                         -> the owner of the job now at the back end, or null
//
// Every engine operation also takes, besides its own fields:
//   onTurn()  called when the job leaves the queue and goes to the back end: until then it only
//             waits.
//   owner     what the job works for (its entry): the engine's progress events name no job, but
//             only one job of this page is at the back end at a time, so they are that job's.
//   signal    an AbortSignal: a job stopped while it waits never goes to the back end and fails
//             at once with EngineJobStopped. Once at the back end it runs to its end, since the
//             back end's jobs cannot be stopped.
//   wanted()  false once the job's result has no place any more (its entry was deleted): the
//             lock no longer waits for it (see JobTracker), and if that is so when its turn
//             comes, it fails with EngineJobStopped instead of holding up the jobs behind it.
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

// The failure of an engine job stopped while it waited for its turn: nothing was sent.
export class EngineJobStopped extends Error {
  constructor() {
    super('Engine job stopped before its turn');
    this.name = 'EngineJobStopped';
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
  // { owner } of the job at the back end, or null.
  #atWork = null;

  // invoke(command, args) answers a promise (the bridge's invoke); jobs is the session's
  // JobTracker.
  constructor({ invoke, jobs }) {
    this.#invoke = invoke;
    this.#jobs = jobs;
  }

  pending() {
    return this.#pending;
  }

  atWork() {
    return this.#atWork?.owner ?? null;
  }

  transcribeRecording({ audioPath, llmModelId, asrModelId = DEFAULT_ASR_MODEL_ID, ...job }) {
    return this.#runEngine(
      {
        operation: 'transcribe_recording',
        audio_path: audioPath,
        llm_model_id: llmModelId,
        asr_model_id: asrModelId,
      },
      job,
    );
  }

  summarizeTranscript({ sourceText, llmModelId, documentationPrompt, ...job }) {
    return this.#runEngine(
      {
        operation: 'summarize_transcript',
        llm_model_id: llmModelId,
        source_text: sourceText,
        documentation_prompt: documentationPrompt,
      },
      job,
    );
  }

  // No speech model key: the back end's default applies.
  processRecording({ audioPath, llmModelId, documentationPrompt, ...job }) {
    return this.#runEngine(
      {
        operation: 'process_recording',
        audio_path: audioPath,
        llm_model_id: llmModelId,
        documentation_prompt: documentationPrompt,
      },
      job,
    );
  }

  processReport({ sourceText, llmModelId, reportPrompt, visionHandles = [], ...job }) {
    return this.#runEngine(
      {
        operation: 'process_report',
        llm_model_id: llmModelId,
        report_prompt: reportPrompt,
        source_text: sourceText,
        vision_handles: visionHandles,
      },
      job,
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
  #runEngine(fields, { wanted, onTurn, owner = null, signal } = {}) {
    const request = Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== undefined));
    this.#pending += 1;
    return this.#jobs.track(() => {
      let atWork = null;
      const turn = this.#tail.then(() => {
        if (signal?.aborted || (wanted && !wanted())) throw new EngineJobStopped();
        atWork = { owner };
        this.#atWork = atWork;
        onTurn?.();
        return this.#invoke('run_engine', { request });
      });
      this.#tail = turn.then(
        () => {},
        () => {},
      );
      const settled = turn.finally(() => {
        this.#pending -= 1;
        if (atWork && this.#atWork === atWork) this.#atWork = null;
      });
      return signal ? settledOrStoppedWaiting(settled, signal, () => atWork !== null) : settled;
    }, wanted);
  }
}

// A job stopped while it waits settles at once, so that nothing counts it as running; its place
// in the queue passes on as soon as the job ahead of it ends. started() answers whether it went to
// the back end: then it settles with its answer only.
function settledOrStoppedWaiting(settled, signal, started) {
  return new Promise((resolve, reject) => {
    const stop = () => {
      if (!started()) reject(new EngineJobStopped());
    };
    if (signal.aborted) stop();
    else signal.addEventListener('abort', stop, { once: true });
    settled.then(resolve, reject).finally(() => signal.removeEventListener('abort', stop));
  });
}
