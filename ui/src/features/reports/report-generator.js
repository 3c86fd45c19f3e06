// ReportGenerator: checks the composer's choices, creates the report entry and follows each
// generation to its end. A generation started from a fresh composer ("Neuer Bericht") while an
// earlier one runs does not end the earlier one: each finishes into its own entry, and the
// engine's one queue runs them one after the other. Only a cancel stops a job from writing.
//
// A generation reads its choices and sources once, when it starts: the composer may be reset for
// another patient while it runs. The entry keeps its template, salutation, method and focus, and
// this page keeps the sources it was made from, so that "Erneut versuchen" repeats that very
// generation. A dictation is the entry's own beyond that: the entry keeps its stored copy (as
// `audio`, a stored-recording record) until the report completes or the entry is deleted, so its
// retry after a cancel, a reload or the lock still takes that dictation and never the one the
// composer holds by then. Documents live only in the page: after a reload the retry hands the
// entry's choices back to a fresh composer and asks for the sources again.
import { germanDate } from '../../core/format.js';
import { showFailure } from '../../core/notice.js';
import { isStoredRecording, isUnstoredRecording, storedPathOf, storedRecording } from '../../engine/persist-audio.js';
import { startNewReport } from '../../navigation/navigation-actions.js';
import { reportPromptProblem } from '../../prompts/report-prompt.js';
import { REPORT_TEXTS } from '../../texts/report-texts.js';
import { initialReport } from '../../core/app-state.js';
import { choiceProblem, templateById } from './composer.js';

const { notices, errors, stages } = REPORT_TEXTS;

// Ids are creation times; two entries made in one millisecond (or a clock set back) still get
// their own.
function freshId(reports, now) {
  let id = now;
  while (reports.some((entry) => entry?.id === id)) id += 1;
  return id;
}

// The choices a generation is made from, taken from the composer when it starts.
function choicesOf(composer) {
  return {
    template: composer.template,
    source: composer.source,
    files: [...composer.files],
    audio: composer.audio,
    patient: composer.patient,
    method: composer.method,
    focus: composer.focus,
  };
}

// An entry's template: by the id it was made with; an entry of an earlier version names only
// the template (the first of that name).
function entryTemplate(templates, entry) {
  if (entry.templateId !== undefined && entry.templateId !== null) return templateById(templates, entry.templateId);
  return (Array.isArray(templates) ? templates : []).find((template) => template?.name === entry.template) ?? null;
}

// The entry's stored dictation, as the stored document keeps it.
function keepAudio(entry, file, audioPath) {
  const { name, size, type, duration } = file;
  entry.audio = storedRecording({ name, size, type, duration, audioPath });
}

// The sources of an entry made before this page started: only its own stored dictation outlives
// the page. null when there is none.
function storedChoicesOf(entry) {
  if (entry?.source !== 'audio' || !isStoredRecording(entry.audio)) return null;
  const fresh = initialReport();
  const own = (field) => (typeof entry[field] === 'string' && entry[field] !== '' ? entry[field] : fresh[field]);
  return {
    template: entry.templateId ?? '',
    source: 'audio',
    files: [],
    audio: storedRecording(entry.audio),
    patient: own('patient'),
    method: own('method'),
    focus: own('focus'),
  };
}

// Two references to one dictation: the same file, or two records of one stored copy.
function sameAudio(one, other) {
  if (!one || !other) return false;
  if (one === other) return true;
  const path = storedPathOf(one);
  return path !== null && path === storedPathOf(other);
}

function endAsCanceled(entry) {
  entry.status = 'CANCELED';
  entry.lifecycle = 'canceled';
  entry.stage = '';
  entry.error = errors.canceled;
}

// selectModel(state) answers the selected documentation model ({id}) or null, maybe as a
// promise. service.generate is the generation service's; friendlyError maps failures.
// track(work) counts a generation as running from its start until its last command has
// answered, also after a cancel (the session's JobTracker), so the idle lock never reloads the
// page between two of its commands.
export function createReportGenerator({
  state,
  render,
  service,
  selectModel,
  persistAudioFile,
  friendlyError,
  track = (work) => work(),
  now = () => Date.now(),
  // Asks before a dictation of the composer's is let go; without it, nothing is let go.
  confirmLocal = async () => false,
}) {
  const running = new Set();
  // The choices and sources of every entry started by this page, by entry id.
  const made = new Map();
  let starting = false;

  // Every notice of the generator but the cancel's reports something that did not happen.
  const notify = (text) => showFailure(state, text);
  const listed = (entry) => Array.isArray(state.reports) && state.reports.includes(entry);
  // A job writes into its entry only while the entry is still listed: nothing is stored or told
  // for a report the user deleted.
  const isLive = (job) => running.has(job) && !job.cancelled && listed(job.entry);

  function setLifecycleFor(job) {
    return (lifecycle, stage) => {
      if (!isLive(job)) return;
      job.entry.lifecycle = lifecycle;
      job.entry.stage = stage;
      render();
    };
  }

  // The dictation a job stores becomes its entry's own, also when the job was cancelled meanwhile:
  // the entry's retry needs it.
  function storingFor(job) {
    return async (file) => {
      const path = await persistAudioFile(file);
      if (job.entry.status !== 'COMPLETED') keepAudio(job.entry, file, path);
      state.unstoredAudio?.delete(job.entry);
      return path;
    };
  }

  async function run(job, template, llm) {
    try {
      const content = await service.generate({
        report: job.choices,
        template,
        llm,
        persistAudioFile: storingFor(job),
        setLifecycle: setLifecycleFor(job),
        stopped: () => job.cancelled,
        signal: job.stop.signal,
        owner: job.entry,
      });
      if (isLive(job)) {
        Object.assign(job.entry, { content, status: 'COMPLETED', lifecycle: 'completed', stage: '' });
        // Only a failed or cancelled entry is retried: a finished one lets its sources go.
        made.delete(job.entry.id);
        delete job.entry.audio;
        state.unstoredAudio?.delete(job.entry);
        // A dictation that became a report is used: it is no longer kept for after a lock.
        if (job.choices.source === 'audio' && sameAudio(state.report.audio, job.choices.audio)) state.report.usedAudio = state.report.audio;
      }
    } catch (error) {
      if (isLive(job)) {
        const message = friendlyError(error);
        Object.assign(job.entry, { status: 'FAILED', lifecycle: 'failed', error: message, stage: '' });
        notify(notices.failedLead + message);
      }
    } finally {
      if (isLive(job)) {
        job.composer.generating = false;
        running.delete(job);
        render();
      }
    }
  }

  // Answers the model, or null after telling why there is none.
  async function chosenModel() {
    starting = true;
    let llm;
    try {
      llm = await selectModel(state);
    } catch {
      llm = null;
    } finally {
      starting = false;
    }
    if (!llm) notify(notices.noModel);
    return llm;
  }

  // The checks before anything starts: a notice, or '' to go on.
  function problemOf(choices, template) {
    return (
      choiceProblem(choices) ||
      reportPromptProblem({ template, patient: choices.patient, method: choices.method, focus: choices.focus })
    );
  }

  // What a generation needs before it starts: its template, the model and choices without a
  // problem; null once the user was told what is missing. The choices are read after the model
  // is chosen, as they stand then.
  async function readyToBegin(template, choicesNow) {
    if (!template) {
      notify(notices.noTemplate);
      render();
      return null;
    }
    const llm = await chosenModel();
    if (!llm) {
      render();
      return null;
    }
    const choices = choicesNow();
    const problem = problemOf(choices, template);
    if (problem) {
      notify(problem);
      render();
      return null;
    }
    return { llm, choices };
  }

  async function generate() {
    const composer = state.report;
    if (composer.generating || starting) return;
    const template = templateById(state.reportTemplates, composer.template);
    const ready = await readyToBegin(template, () => choicesOf(composer));
    if (!ready) return;
    if (state.report !== composer || composer.generating) return;
    await track(() => begin(composer, ready.choices, template, ready.llm));
  }

  // "Erneut versuchen" on a failed or cancelled entry: the same generation as a new entry, from
  // the entry's own choices and sources, whatever the composer holds by now.
  async function retry(entry) {
    if (!entry || (entry.status !== 'FAILED' && entry.status !== 'CANCELED') || starting) return;
    // One retry of an entry at a time: a second press makes no second report.
    if ([...running].some((job) => job.retryOf === entry.id)) return;
    const choices = made.get(entry.id) ?? storedChoicesOf(entry);
    if (!choices) {
      await reopenComposer(entry);
      return;
    }
    const template = entryTemplate(state.reportTemplates, { templateId: choices.template, template: entry.template });
    const ready = await readyToBegin(template, () => choices);
    if (!ready) return;
    // The composer stays as it is; the retry's entry comes on screen.
    if ([...running].some((job) => job.retryOf === entry.id)) return;
    await track(() => begin({ generating: false }, choices, template, ready.llm, entry.id));
  }

  // The sources of an entry made before this page started are gone: a fresh composer takes the
  // entry's choices and asks for them. The composer's own dictation belongs to whatever it was
  // recorded for, never to this entry: it goes only with the user's word, as with "Neuer Bericht".
  async function reopenComposer(entry) {
    if (!(await startNewReport(state, confirmLocal))) return;
    const template = entryTemplate(state.reportTemplates, entry);
    const composer = state.report;
    if (template) composer.template = String(template.id);
    for (const field of ['patient', 'method', 'focus']) {
      if (typeof entry[field] === 'string' && entry[field] !== '') composer[field] = entry[field];
    }
    composer.source = entry.source === 'audio' ? 'audio' : 'files';
    notify(template ? notices.chooseSourcesAgain : notices.noTemplate);
    render();
  }

  function begin(composer, choices, template, llm, retryOf = null) {
    const created = now();
    const audio = choices.source === 'audio';
    const entry = {
      id: freshId(state.reports, created),
      source: audio ? 'audio' : 'files',
      title: template.name,
      date: germanDate(created),
      template: template.name,
      templateId: template.id,
      patient: choices.patient,
      method: choices.method,
      focus: choices.focus,
      status: 'PROCESSING',
      lifecycle: audio ? 'transcribing-audio' : 'reading-source',
      stage: audio ? stages.transcribing : stages.reading,
      content: '',
      error: '',
    };
    // A dictation stored at its hand-over is the entry's from the start; one the disk would not
    // take is held with the entry until a store succeeds (the job's own, or the lock's).
    if (audio) {
      const path = storedPathOf(choices.audio);
      if (path) keepAudio(entry, choices.audio, path);
      else if (isUnstoredRecording(choices.audio)) state.unstoredAudio?.set(entry, choices.audio);
    }
    const job = { entry, composer, choices, retryOf, cancelled: false, stop: new AbortController() };
    running.add(job);
    made.set(entry.id, choices);
    state.reports = [entry, ...state.reports];
    // The new entry is shown: from the composer it started from, or, for a retry, from the
    // composer on screen, which keeps its choices.
    state.report.selected = entry.id;
    composer.generating = true;
    render();
    return run(job, template, llm);
  }

  const jobOf = (entry) => [...running].find((job) => job.entry === entry) ?? null;

  // Entries left "PROCESSING" by an earlier page (a reload or a lock mid-job) have no job here
  // and never will: they are shown as interrupted, with their retry. Answers whether any was.
  function markInterrupted() {
    let changed = false;
    for (const entry of Array.isArray(state.reports) ? state.reports : []) {
      if (entry === null || typeof entry !== 'object' || entry.status !== 'PROCESSING' || jobOf(entry)) continue;
      Object.assign(entry, { status: 'FAILED', lifecycle: 'failed', stage: '', error: errors.interrupted });
      changed = true;
    }
    return changed;
  }

  // The job ends as a cancel ends it: a command under way runs out and its answer is discarded,
  // nothing further is sent, its uploads are released, and its composer is free again.
  function stopJob(job) {
    job.cancelled = true;
    // A job still waiting for its turn is dropped from the engine's queue.
    job.stop.abort();
    job.composer.generating = false;
    running.delete(job);
  }

  // After the user deleted reports: the jobs of those no longer listed end as a cancel would,
  // without a word, as there is no report left to tell about. Their sources are let go.
  function dropUnlisted() {
    for (const job of [...running]) {
      if (listed(job.entry)) continue;
      stopJob(job);
      state.unstoredAudio?.delete(job.entry);
    }
    for (const id of [...made.keys()]) {
      if (!state.reports.some((entry) => entry?.id === id)) made.delete(id);
    }
  }

  // Cancels the generation of the entry on screen (the newest one when none is named).
  function cancel(entry = [...running].at(-1)?.entry) {
    const job = jobOf(entry);
    if (job) {
      stopJob(job);
      endAsCanceled(job.entry);
    } else if (entry?.status === 'PROCESSING') {
      endAsCanceled(entry);
    } else {
      return false;
    }
    state.toast = notices.canceled;
    render();
    return true;
  }

  return {
    generate,
    retry,
    cancel,
    markInterrupted,
    dropUnlisted,
    sourcesAtHand: (entry) => Boolean(entry) && (made.has(entry.id) || storedChoicesOf(entry) !== null),
    running: () => running.size > 0,
  };
}
