// One report generation from the composer's source to the model's text: the source is read
// (documents through the upload store and the back end's extraction, audio through speech
// recognition), then the engine writes the report with the prompt of the chosen template.
//
// `engine` is the page's EngineClient: the report runs through its one job queue, so a
// cancelled generation still ends in the back end before the next engine job starts, and its
// job tracker keeps the idle lock waiting for it.
// `stopped()` answers true once the generation was cancelled: a running command is never
// interrupted, but no further one is started for it. `signal` is aborted at the cancel: an engine
// job still waiting for its turn then never goes to the back end. `owner` is the report's entry,
// which the engine's progress texts of its jobs belong to.
import { REPORT_TEXTS } from '../../texts/report-texts.js';

const { errors, stages } = REPORT_TEXTS;

export class GenerationStopped extends Error {
  constructor() {
    super(errors.canceled);
    this.name = 'GenerationStopped';
  }
}

function checkStopped(stopped) {
  if (stopped()) throw new GenerationStopped();
}

// A release that fails changes nothing for the report: the store forgets unreleased uploads
// after 15 minutes on its own.
async function releaseQuietly(engine, handles) {
  try {
    await engine.releaseReportUploads(handles);
  } catch {
    // ignored, see above
  }
}

const isBlank = (text) => typeof text !== 'string' || text.trim() === '';

// Runs one engine job of the report. Another job ahead of it in the engine's queue means waiting,
// and the entry says so until its own job goes to the back end.
function inTurn(engine, setLifecycle, lifecycle, stage, call) {
  const waits = typeof engine.pending === 'function' && engine.pending() > 0;
  setLifecycle(waits ? 'queued' : lifecycle, waits ? stages.queued : stage);
  return call(waits ? () => setLifecycle(lifecycle, stage) : undefined);
}

// Answers {sourceText, visionHandles, uploadedHandles}. Handles collected before a failure are
// released before the failure is passed on.
export async function readSource({
  report,
  llmModelId,
  engine,
  persistAudioFile,
  setLifecycle,
  stopped = () => false,
  signal,
  owner,
}) {
  if (report.source === 'audio') {
    if (!report.audio) throw new Error(errors.noAudio);
    setLifecycle('transcribing-audio', stages.transcribing);
    const audioPath = await persistAudioFile(report.audio);
    checkStopped(stopped);
    const result = await inTurn(engine, setLifecycle, 'transcribing-audio', stages.transcribing, (onTurn) =>
      engine.transcribeRecording({ audioPath, llmModelId, onTurn, signal, owner }),
    );
    return { sourceText: typeof result?.transcript === 'string' ? result.transcript : '', visionHandles: [], uploadedHandles: [] };
  }
  const files = [...report.files];
  const handles = [];
  try {
    setLifecycle('uploading-source', stages.preparing);
    for (const [index, file] of files.entries()) {
      checkStopped(stopped);
      setLifecycle('uploading-source', stages.preparingOne(index + 1, files.length));
      handles.push(await engine.uploadReportFile(file, { stopped }));
    }
    checkStopped(stopped);
    setLifecycle('extracting-source', stages.extracting);
    const sourceText = await engine.extractReportDocuments(handles);
    return { sourceText, visionHandles: [], uploadedHandles: handles };
  } catch (error) {
    await releaseQuietly(engine, handles);
    throw error;
  }
}

// createPrompt({template, patient, method, focus}) builds the report prompt. Answers the report
// text; the uploads are released whatever happens once the source was read.
export function createGenerationService({ engine, createPrompt }) {
  async function generate({ report, template, llm, persistAudioFile, setLifecycle, stopped = () => false, signal, owner }) {
    const source = await readSource({ report, llmModelId: llm.id, engine, persistAudioFile, setLifecycle, stopped, signal, owner });
    try {
      if (isBlank(source.sourceText)) throw new Error(errors.blankSource);
      checkStopped(stopped);
      const prompt = createPrompt({ template, patient: report.patient, method: report.method, focus: report.focus });
      const answer = await inTurn(engine, setLifecycle, 'generating-report', stages.creating, (onTurn) =>
        engine.processReport({
          sourceText: source.sourceText,
          llmModelId: llm.id,
          reportPrompt: prompt,
          visionHandles: source.visionHandles,
          onTurn,
          signal,
          owner,
        }),
      );
      const content = answer?.content;
      if (isBlank(content)) throw new Error(errors.noContent);
      return content;
    } finally {
      await releaseQuietly(engine, source.uploadedHandles);
    }
  }
  return { generate };
}
