// New session entries from audio files, and the regeneration of either half of an entry.
//
//   addUploads(state, files)                    the capture view's chooser and drop zone
//   const processor = createRecordingProcessor({...});
//   processor.processUploads()                  every pending file, one after the other
//   processor.regenerateTranscript(entry)       an entry whose audio was never stored: stored and
//                                               processed whole, from the file the page still holds
//   processor.regenerateSummary(entry, { templateId })   the key absent: the entry's own template
//   processor.markInterrupted()                 entries left "PROCESSING" with no job of this page
//
// A failure is recorded on its entry by one rule: `processingError` is the friendly message,
// `processingDetails` the raw text cut to 1,200 characters.
//
// Nothing waiting is lost to an interrupted run: the files a run has taken stay in
// `state.queuedUploads`, which the workspace stores as waiting, until the step that puts their
// entry into the list; a file whose storing failed stays with its entry in `state.unstoredAudio`
// until a retry stores it.
import { isRecord } from '../../core/app-state.js';
import { friendlyError, technicalDetail } from '../../errors/friendly-error.js';
import { germanShortDateTime } from '../../core/format.js';
import { FAILURE } from '../../core/notice.js';
import { PROCESSING_TEXTS } from '../../texts/recording-texts.js';
import { entryTitle, isAcceptedUpload, isValidTranscript, newEntryId } from './recording-format.js';
import { persistAudioFile, storedPathOf } from '../../engine/persist-audio.js';

export const SPEECH_MODEL_ID = 'parakeet-tdt-0-6b-v3';

export function addUploads(state, files) {
  const list = Array.from(files ?? []);
  const accepted = list.filter(isAcceptedUpload);
  state.pendingUploads = [...state.pendingUploads, ...accepted];
  if (accepted.length < list.length) state.recording.error = PROCESSING_TEXTS.unsupportedFiles;
}

function recordFailure(entry, error) {
  entry.status = 'FAILED';
  entry.processingError = friendlyError(error);
  entry.processingDetails = technicalDetail(error);
}

// An earlier job's last progress text is not this one's.
function startHalf(entry, stage) {
  Object.assign(entry, {
    status: 'PROCESSING',
    processingStage: stage,
    processingError: '',
    processingDetails: '',
    processingMessage: '',
  });
}

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');

// Looks a template up by number; `undefined` when an id is given that no template has.
function templateById(state, id) {
  if (id === null || id === undefined || id === '') return null;
  return state.documentationTemplates.find((template) => isRecord(template) && Number(template.id) === Number(id));
}

// The documentation half counts as failed when the entry failed while documenting.
const documentationFailure = (entry) =>
  entry.status === 'FAILED' && entry.processingStage === 'summary'
    ? { processingError: entry.processingError, processingDetails: entry.processingDetails }
    : null;

// models: { installedModels() -> ids, selectedModelId(state) -> id or null }
// documentationPrompt(template, entry) -> the prompt text
// sessionSettings() -> { templateValue (undefined while the select is not on screen), salutation }
// durationOf(file) -> "mm:ss" or ''
// track(job): the session's JobTracker.track
// editingInPlace() -> whether a title or salutation field is open for typing
// asking() -> whether a question (the confirmation dialog) is open
// beforeJob(entry): a regeneration is about to start on the entry (an open edit of it is settled)
export function createRecordingProcessor({
  state,
  render,
  engine,
  models,
  documentationPrompt,
  sessionSettings,
  durationOf,
  notify,
  track = (job) => job(),
  editingInPlace = () => false,
  asking = () => false,
  beforeJob = () => {},
  now = Date.now,
  random = Math.random,
}) {
  // The entries a job of this page is working on. Any other entry that reads "PROCESSING" was
  // left so by an earlier page (a reload or a lock mid-job): no job will ever end it.
  const working = new Set();

  // The user is at work on the screen: a running job must not take it away from them. An open
  // question is about what is on screen behind it (the entry to delete), so it counts too.
  function userAtWork() {
    if (state.editingDocument || editingInPlace() || asking()) return true;
    return state.workspace === 'capture' && (state.pendingUploads.length > 0 || Boolean(state.recording.active));
  }

  function markInterrupted() {
    let changed = false;
    for (const entry of Array.isArray(state.recordings) ? state.recordings : []) {
      if (!isRecord(entry) || entry.status !== 'PROCESSING' || working.has(entry)) continue;
      // Retrying the documentation needs a transcript: without one the retry starts from the audio.
      if (entry.processingStage === 'summary' && !isValidTranscript(entry.transcript)) entry.processingStage = 'transcript';
      Object.assign(entry, {
        status: 'FAILED',
        processingError: PROCESSING_TEXTS.interrupted,
        processingDetails: '',
        processingMessage: '',
      });
      changed = true;
    }
    return changed;
  }

  // An entry whose engine job will wait behind another one says so from the start.
  function queueBehindOthers(entry) {
    if (engine.pending() > 0) state.queuedEntries.add(entry);
  }

  // Runs the entry's engine job, call(onTurn): while another job is ahead of it in the engine's
  // queue the entry waits, and it claims its stage only once its own job goes to the back end.
  function inTurn(entry, call) {
    if (engine.pending() === 0) {
      if (state.queuedEntries.delete(entry)) render();
      return call(undefined);
    }
    state.queuedEntries.add(entry);
    const onTurn = () => {
      state.queuedEntries.delete(entry);
      render();
    };
    return call(onTurn).finally(() => state.queuedEntries.delete(entry));
  }

  function failSetup(text) {
    state.recording.error = text;
    render();
  }

  // onEntry(entry): told the entry as soon as it exists.
  async function processOne(file, template, salutation, llmModelId, onEntry = () => {}) {
    const duration = await durationOf(file);
    const created = now();
    const entry = {
      id: newEntryId(created, random, new Set(state.recordings.filter(isRecord).map((recording) => recording.id))),
      title: entryTitle(file.name),
      date: germanShortDateTime(created),
      processedAt: created,
      duration,
      status: 'PROCESSING',
      person: salutation,
      processingStage: 'transcript',
      processingError: '',
      processingDetails: '',
      processingMessage: '',
      transcript: '',
      sentences: [],
      summary: '',
      documentationTemplateId: template ? template.id : null,
      audioPath: storedPathOf(file) ?? '',
    };
    if (!entry.audioPath) state.unstoredAudio.set(entry, file);
    working.add(entry);
    queueBehindOthers(entry);
    onEntry(entry);
    // In one step with the entry's arrival: every save holds either the waiting file or its entry.
    state.queuedUploads = state.queuedUploads.filter((item) => item !== file);
    state.recordings.unshift(entry);
    if (!userAtWork()) {
      state.selected = entry.id;
      state.workspace = 'detail';
    }
    render();
    await processEntry(entry, file, template, llmModelId);
  }

  // Stores the entry's audio when it is not stored yet and runs the combined job.
  async function processEntry(entry, file, template, llmModelId) {
    try {
      await persistAudioFile(engine, file, entry);
      state.unstoredAudio.delete(entry);
      const answer = await inTurn(entry, (onTurn) =>
        engine.processRecording({
          audioPath: entry.audioPath,
          llmModelId,
          documentationPrompt: documentationPrompt(template, entry),
          // A deleted entry's job still ends in the back end, but the lock no longer waits for it.
          wanted: () => state.recordings.includes(entry),
          owner: entry,
          onTurn,
        }),
      );
      entry.transcript = trimmed(answer?.transcript);
      if (!entry.transcript) throw new Error(PROCESSING_TEXTS.noSpeech);
      entry.sentences = Array.isArray(answer?.sentences) ? answer.sentences : [];
      const summary = trimmed(answer?.summary);
      if (summary) {
        entry.summary = summary;
        entry.status = 'COMPLETED';
      } else {
        entry.processingStage = 'summary';
        recordFailure(entry, trimmed(answer?.summary_error) || PROCESSING_TEXTS.noDocumentation);
      }
    } catch (error) {
      recordFailure(entry, error);
    } finally {
      working.delete(entry);
      state.queuedEntries.delete(entry);
    }
    render();
  }

  async function processUploads() {
    const settings = sessionSettings();
    const templateId =
      settings.templateValue !== undefined ? settings.templateValue : state.recording.documentationTemplateId;
    const template = templateById(state, templateId);
    if (template === undefined) return failSetup(PROCESSING_TEXTS.templateGone);
    let installed;
    try {
      installed = await models.installedModels();
    } catch (error) {
      return failSetup(PROCESSING_TEXTS.modelsUnreadable + friendlyError(error));
    }
    const ids = Array.isArray(installed) ? installed : [];
    for (const id of ids) {
      state.modelDownloads.set(id, { phase: 'complete', file: '', downloaded_bytes: 0, total_bytes: null });
    }
    const llmModelId = models.selectedModelId(state);
    if (!ids.includes(SPEECH_MODEL_ID) || !llmModelId || !ids.includes(llmModelId)) {
      return failSetup(PROCESSING_TEXTS.modelsMissing);
    }
    const files = state.pendingUploads;
    state.pendingUploads = [];
    state.queuedUploads = [...state.queuedUploads, ...files];
    // The whole run counts as one job: between two files no engine call runs, and the idle lock
    // must not reload the page there and drop the files still waiting. Once only the last
    // file's entry is left and the user deleted it, nothing of the run is wanted any more.
    let left = files.length;
    let current = null;
    await track(
      async () => {
        for (const file of files) {
          current = null;
          await processOne(file, template, settings.salutation ?? '', llmModelId, (entry) => {
            current = entry;
          });
          left -= 1;
        }
      },
      () => left > 1 || current === null || state.recordings.includes(current),
    );
  }

  // The retry of an entry whose audio could not be stored: the page still holds the file, so it
  // is stored now and the entry processed as it would have been. Should the entry's template
  // have gone meanwhile, the transcript is made and the documentation waits for another choice.
  async function storeAndProcess(entry, file) {
    const llmModelId = models.selectedModelId(state);
    if (!llmModelId) {
      notify(PROCESSING_TEXTS.noDocumentationModel, FAILURE);
      return;
    }
    const template = templateById(state, entry.documentationTemplateId);
    startHalf(entry, 'transcript');
    working.add(entry);
    queueBehindOthers(entry);
    state.detailTab = 'transcript';
    render();
    if (template !== undefined) {
      await processEntry(entry, file, template, llmModelId);
      return;
    }
    try {
      await persistAudioFile(engine, file, entry);
      state.unstoredAudio.delete(entry);
    } catch (error) {
      recordFailure(entry, error);
      working.delete(entry);
      state.queuedEntries.delete(entry);
      render();
      return;
    }
    await transcribeEntry(entry, null);
  }

  async function regenerateTranscript(entry) {
    if (!entry || entry.status === 'PROCESSING') return;
    if (!entry.audioPath) {
      const held = state.unstoredAudio.get(entry);
      if (held) return storeAndProcess(entry, held);
      notify(PROCESSING_TEXTS.audioGone, FAILURE);
      return;
    }
    // A new transcript does not make up for a documentation that failed or was never made: the
    // entry is complete only when both halves are.
    const documentation = documentationFailure(entry);
    beforeJob(entry);
    startHalf(entry, 'transcript');
    working.add(entry);
    queueBehindOthers(entry);
    state.detailTab = 'transcript';
    render();
    await transcribeEntry(entry, documentation);
  }

  // documentation: the failure of the documentation half to keep, or null.
  async function transcribeEntry(entry, documentation) {
    try {
      const answer = await inTurn(entry, (onTurn) =>
        engine.transcribeRecording({
          audioPath: entry.audioPath,
          llmModelId: models.selectedModelId(state) ?? undefined,
          // A deleted entry's job still ends in the back end, but the lock no longer waits for it.
          wanted: () => state.recordings.includes(entry),
          owner: entry,
          onTurn,
        }),
      );
      const transcript = trimmed(answer?.transcript);
      if (!transcript) throw new Error(PROCESSING_TEXTS.noSpeech);
      entry.transcript = transcript;
      entry.sentences = Array.isArray(answer?.sentences) ? answer.sentences : [];
      if (documentation) {
        Object.assign(entry, { status: 'FAILED', processingStage: 'summary' }, documentation);
      } else if (!trimmed(entry.summary)) {
        entry.processingStage = 'summary';
        recordFailure(entry, PROCESSING_TEXTS.documentationMissing);
        entry.processingDetails = '';
      } else {
        entry.status = 'COMPLETED';
      }
    } catch (error) {
      recordFailure(entry, error);
    } finally {
      working.delete(entry);
    }
    render();
  }

  async function regenerateSummary(entry, options = {}) {
    if (!entry || entry.status === 'PROCESSING') return;
    if (!isValidTranscript(entry.transcript)) {
      notify(PROCESSING_TEXTS.noValidTranscript, FAILURE);
      return;
    }
    const llmModelId = models.selectedModelId(state);
    if (!llmModelId) {
      notify(PROCESSING_TEXTS.noDocumentationModel, FAILURE);
      return;
    }
    const templateId = Object.hasOwn(options, 'templateId') ? options.templateId : entry.documentationTemplateId;
    const template = templateById(state, templateId);
    if (template === undefined) {
      notify(PROCESSING_TEXTS.templateGone, FAILURE);
      return;
    }
    beforeJob(entry);
    startHalf(entry, 'summary');
    working.add(entry);
    queueBehindOthers(entry);
    state.detailTab = 'summary';
    render();
    try {
      const answer = await inTurn(entry, (onTurn) =>
        engine.summarizeTranscript({
          sourceText: entry.transcript,
          llmModelId,
          documentationPrompt: documentationPrompt(template, entry),
          wanted: () => state.recordings.includes(entry),
          owner: entry,
          onTurn,
        }),
      );
      const summary = trimmed(answer?.summary);
      if (!summary) throw new Error(PROCESSING_TEXTS.noDocumentation);
      entry.summary = summary;
      entry.documentationTemplateId = template ? template.id : null;
      entry.status = 'COMPLETED';
      state.summaryTemplateSelection = null;
    } catch (error) {
      recordFailure(entry, error);
    } finally {
      working.delete(entry);
    }
    render();
  }

  return { processUploads, regenerateTranscript, regenerateSummary, markInterrupted };
}
