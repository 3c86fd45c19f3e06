// ReportGenerator: checks the composer's choices, creates the report entry and follows each
// generation to its end. A generation started from a fresh composer ("Neuer Bericht") while an
// earlier one runs does not end the earlier one: each finishes into its own entry, and the
// engine's one queue runs them one after the other. Only a cancel stops a job from writing.
import { germanDate } from '../../core/format.js';
import { reportPromptProblem } from '../../prompts/report-prompt.js';
import { REPORT_TEXTS } from '../../texts/report-texts.js';
import { choiceProblem, templateById } from './composer.js';

const { notices, errors, stages } = REPORT_TEXTS;

// Ids are creation times; two entries made in one millisecond (or a clock set back) still get
// their own.
function freshId(reports, now) {
  let id = now;
  while (reports.some((entry) => entry?.id === id)) id += 1;
  return id;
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
}) {
  const running = new Set();
  let starting = false;

  const notify = (text) => {
    state.toast = text;
  };
  const isLive = (job) => running.has(job) && !job.cancelled;

  function setLifecycleFor(job) {
    return (lifecycle, stage) => {
      if (!isLive(job)) return;
      job.entry.lifecycle = lifecycle;
      job.entry.stage = stage;
      render();
    };
  }

  async function run(job, template, llm) {
    try {
      const content = await service.generate({
        report: job.composer,
        template,
        llm,
        persistAudioFile,
        setLifecycle: setLifecycleFor(job),
        stopped: () => job.cancelled,
      });
      if (isLive(job)) {
        Object.assign(job.entry, { content, status: 'COMPLETED', lifecycle: 'completed', stage: '' });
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

  async function generate() {
    const composer = state.report;
    if (composer.generating || starting) return;
    const template = templateById(state.reportTemplates, composer.template);
    if (!template) {
      notify(notices.noTemplate);
      render();
      return;
    }
    starting = true;
    let llm;
    try {
      llm = await selectModel(state);
    } catch {
      llm = null;
    } finally {
      starting = false;
    }
    if (!llm) {
      notify(notices.noModel);
      render();
      return;
    }
    const problem =
      choiceProblem(composer) ||
      reportPromptProblem({ template, patient: composer.patient, method: composer.method, focus: composer.focus });
    if (problem) {
      notify(problem);
      render();
      return;
    }
    if (state.report !== composer || composer.generating) return;
    await track(() => begin(composer, template, llm));
  }

  function begin(composer, template, llm) {
    const created = now();
    const audio = composer.source === 'audio';
    const entry = {
      id: freshId(state.reports, created),
      source: audio ? 'audio' : 'files',
      title: template.name,
      date: germanDate(created),
      template: template.name,
      status: 'PROCESSING',
      lifecycle: audio ? 'transcribing-audio' : 'reading-source',
      stage: audio ? stages.transcribing : stages.reading,
      content: '',
      error: '',
    };
    const job = { entry, composer, cancelled: false };
    running.add(job);
    state.reports = [entry, ...state.reports];
    composer.selected = entry.id;
    composer.generating = true;
    render();
    return run(job, template, llm);
  }

  const jobOf = (entry) => [...running].find((job) => job.entry === entry) ?? null;

  // Cancels the generation of the entry on screen (the newest one when none is named). An
  // entry left "PROCESSING" by an earlier page session has no job here any more; cancelling it
  // ends it the same way, so it does not wait for an answer that can never come.
  function cancel(entry = [...running].at(-1)?.entry) {
    const job = jobOf(entry);
    if (job) {
      job.cancelled = true;
      job.composer.generating = false;
      running.delete(job);
      endAsCanceled(job.entry);
    } else if (entry?.status === 'PROCESSING') {
      endAsCanceled(entry);
    } else {
      return false;
    }
    notify(notices.canceled);
    render();
    return true;
  }

  return { generate, cancel, running: () => running.size > 0 };
}
