// The recordings feature: recording (microphone and session), new entries and their processing,
// regeneration, the recording views and the Word export.
//
// For the reports feature:
// - `dictationSource(context)` answers { start(), onDictation(listener) }: start() begins a
//   dictation (a "record-report" button does the same), and every finished dictation is put into
//   state.report.audio and handed to the listeners as a File. A failed dictation is shown as a
//   notice, since the composer does not show the recording's error.
// - `engineFor(context)` is the page's one EngineClient (one queue for every engine job).
// - The preview's "download-report" button is bound here (Word export of the selected report's
//   title and content); the reports feature draws it and binds nothing to it.
// For the entry: `finishRecordingForClose(state)` before the window's close is answered.
import { selectedRecording } from '../../core/app-state.js';
import { escapeHtml } from '../../core/escape.js';
import { showNotice } from '../../core/notice.js';
import { announceSave, saveEditBeforeJob } from '../../editor/edit-controller.js';
import { sharedEngineClient } from '../../engine/engine-client.js';
import { persistAudioFile } from '../../engine/persist-audio.js';
import { friendlyError } from '../../errors/friendly-error.js';
import { questionOpen } from '../../navigation/confirmation-dialog.js';
import { getDocumentationPrompt } from '../../prompts/documentation-prompt.js';
import * as TEXTS from '../../texts/recording-texts.js';
import { summaryTemplatePickerMarkup } from '../templates/template-views.js';
import { createAudioDuration } from './audio-duration.js';
import { createInterruptedRecovery } from './interrupted-recordings.js';
import { createLevelMeter } from './level-meter.js';
import { createRecordingActions } from './recording-actions.js';
import { RecordingController } from './recording-controller.js';
import { createRecordingProcessor, SPEECH_MODEL_ID } from './recording-processor.js';
import {
  captureViewMarkup,
  recordingDetailMarkup,
  recordingSidebarEntry,
  recoveryRunningMarkup,
  somethingWaits,
  templateName,
  waitingNoticeMarkup,
} from './recording-views.js';
import { createWordExporter } from './word-export.js';

// The documentation model every processing uses: among the installed documentation models the
// one with the largest memory need.
const DOCUMENTATION_MODELS = [{ id: 'lfm2-5-24b-a2b-ud-iq3-xxs', ram: 16 }];

export function selectedDocumentationModelId(state) {
  let best = null;
  for (const model of DOCUMENTATION_MODELS) {
    if (state.modelDownloads?.get(model.id)?.phase !== 'complete') continue;
    if (!best || model.ram > best.ram) best = model;
  }
  return best?.id ?? null;
}

// "Zusammenfassung neu" first asks for the template, with the template pages' own picker.
const summaryPicker = summaryTemplatePickerMarkup;

// One set of services per page session (keyed on its state record).
const sessions = new WeakMap();

function servicesFor(context) {
  let services = sessions.get(context.state);
  if (services) return services;
  const { document, window, state, render, bridge, jobs, confirmLocal, scheduleSave, saveNow } = context;
  const invoke = (command, args) => bridge.invoke(command, args);
  const engine = sharedEngineClient({ invoke, jobs });
  const notify = (text, kind) => {
    showNotice(state, text, kind);
    render();
  };
  const meter = createLevelMeter({
    frames: window,
    findBars: () => [...document.querySelectorAll('[data-level-bar]')],
    isActive: () => state.recording.active,
  });
  const controller = new RecordingController({
    state,
    render,
    invoke,
    confirmLocal,
    media: {
      mediaDevices: window.navigator?.mediaDevices,
      AudioContext: window.AudioContext ?? window.webkitAudioContext,
    },
    timers: window,
    now: () => window.performance.now(),
    wallClock: () => new Date(),
    meter,
    writeClock: (text) => {
      const readout = document.querySelector('[data-recording-clock]');
      if (readout) readout.textContent = text;
    },
    notify,
    store: (file) => persistAudioFile(engine, file),
    friendlyError,
    rescue: (session) => recovery.recoverNow(session),
    saveNow,
  });
  const durationOf = createAudioDuration({ recordedDurations: controller.recordedDurations, document, URL: window.URL });
  let actions = null;
  const processor = createRecordingProcessor({
    state,
    render,
    engine,
    models: {
      installedModels: () => invoke('installed_models', {}),
      selectedModelId: selectedDocumentationModelId,
    },
    // The salutation is the entry's own: it holds the capture view's choice from the moment its
    // processing started, and a regeneration must never take up a choice made for another patient.
    documentationPrompt: (template, entry) => getDocumentationPrompt(template, entry, { profile: state.profile }),
    sessionSettings: () => actions.sessionSettings(),
    durationOf,
    notify,
    track: (job, wanted) => jobs.track(job, wanted),
    editingInPlace: () => Boolean(document.querySelector('[data-inline-editing="true"]')),
    asking: () => questionOpen(document),
    // The job's text must not be written over later by an edit left open on the entry.
    beforeJob: (entry) => {
      if (saveEditBeforeJob(state, entry)) announceSave(state, { saveNow, render });
    },
  });
  const recovery = createInterruptedRecovery({
    state,
    render,
    invoke,
    saveNow,
    notify,
    // The back end's own words: they name the source and what went wrong with it.
    message: (error) => String(error?.message ?? error),
    track: (job) => jobs.track(job),
  });
  const exportWord = createWordExporter({ invoke, confirmLocal, notify });
  actions = createRecordingActions({
    document,
    state,
    render,
    confirmLocal,
    scheduleSave,
    controller,
    processor,
    exportWord,
    hasPicker: Boolean(summaryPicker),
  });
  services = { engine, controller, processor, exportWord, actions, recovery };
  sessions.set(state, services);
  return services;
}

export function dictationSource(context) {
  const { controller } = servicesFor(context);
  return {
    start: () => controller.startRecording('report', false),
    onDictation: (listener) => controller.onDictation(listener),
  };
}

export function engineFor(context) {
  return servicesFor(context).engine;
}

// For the window's close: a microphone recording still running is stopped and stored first
// (RecordingController.finishForClose). Settles at once before the feature has started.
export function finishRecordingForClose(state) {
  return sessions.get(state)?.controller.finishForClose() ?? Promise.resolve();
}

let pageState = null;

export default {
  name: 'recordings',
  texts: TEXTS,
  views: [
    { region: 'main', name: 'capture', draw: (state) => captureViewMarkup(state) },
    {
      region: 'main',
      name: 'recording',
      draw: (state) => {
        const recording = selectedRecording(state);
        return recording ? recordingDetailMarkup(state, recording, summaryPicker?.(state, recording) ?? '') : '';
      },
    },
    {
      region: 'sidebar-entry',
      name: 'recording',
      draw: (entry, flags) => recordingSidebarEntry(pageState, entry, flags),
      key: (entry) => [
        entry.id,
        entry.title,
        entry.date,
        entry.status,
        pageState?.recordings[0] === entry,
        entry.person,
        entry.processingStage,
        Boolean(pageState?.queuedEntries?.has(entry)),
        entry.documentationTemplateId,
        templateName(pageState, entry.documentationTemplateId),
        pageState?.workspace,
      ],
    },
    {
      region: 'sidebar-empty',
      name: 'recording',
      // While recordings wait, the notice above the list names them: the list is not "empty".
      draw: (state) =>
        somethingWaits(state) ? '' : `<p class="sidebar-empty" data-sidebar-empty>${escapeHtml(TEXTS.VIEW_TEXTS.emptyList)}</p>`,
    },
    { region: 'sidebar-notice', name: 'recording', draw: (state) => waitingNoticeMarkup(state) },
    // A recovery holds up the lock: it is shown beside the reports too.
    { region: 'sidebar-notice', name: 'report', draw: (state) => recoveryRunningMarkup(state) },
  ],
  binders: [(context) => servicesFor(context).actions.bind(context)],
  afterRender: [
    // Recordings the program's end cut off are brought back once the unlocked workspace is here.
    (context) => {
      if (context.state.vaultUnlocked && context.state.workspaceLoaded) servicesFor(context).recovery.runOnce();
    },
    (context) => {
      if (!context.state.workspaceLoaded || !servicesFor(context).processor.markInterrupted()) return;
      context.scheduleSave();
      context.render();
    },
  ],
  start: (context) => {
    pageState = context.state;
    servicesFor(context);
  },
};
