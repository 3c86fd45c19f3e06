// The reports workspace: the composer, the preview of one report, the report entries of the
// sidebar, the report part of the processing popup, and the generation behind them. The
// recordings feature binds the dictation ("record-report", which fills `report.audio`) and the
// preview's Word export ("download-report"); this feature only draws those buttons.
import { selectedReport } from '../../core/app-state.js';
import { escapeHtml } from '../../core/escape.js';
import { showFailure } from '../../core/notice.js';
import { sharedEngineClient } from '../../engine/engine-client.js';
import { isUnstoredRecording, persistAudioFile, rememberStored } from '../../engine/persist-audio.js';
import { friendlyError } from '../../errors/friendly-error.js';
import { startNewReport } from '../../navigation/navigation-actions.js';
import { ReportPromptBuilder } from '../../prompts/report-prompt.js';
import { REPORT_TEXTS } from '../../texts/report-texts.js';
import { processingPopupMarkup } from '../../views/processing-popup.js';
import { addDocuments, removeDocument, setAudio, setSource } from './composer.js';
import { createGenerationService } from './generation-service.js';
import { createReportGenerator } from './report-generator.js';
import { composerMarkup, previewMarkup, reportEntryMarkup, reportStepItems } from './report-views.js';

const DOCUMENTATION_MODEL_ID = 'lfm2-5-24b-a2b-ud-iq3-xxs';

// The documentation model, when the back end has all of its files.
async function installedDocumentationModel(invoke) {
  const installed = await invoke('installed_models');
  return Array.isArray(installed) && installed.includes(DOCUMENTATION_MODEL_ID) ? { id: DOCUMENTATION_MODEL_ID } : null;
}

const FIELDS = {
  template: (report, value) => (report.template = value),
  patient: (report, value) => (report.patient = value),
  method: (report, value) => (report.method = value),
  focus: (report, value) => (report.focus = value),
};

// The composer's own drop zones; the capture view's zone belongs to the recordings feature.
const DROP_ZONES = '[data-dropzone="docs"], [data-dropzone="report-audio"]';

function takeFiles(context, zone, files) {
  const { state, render } = context;
  if (zone === 'docs') {
    const notice = addDocuments(state.report, files);
    if (notice) showFailure(state, notice);
  } else if (zone === 'report-audio') {
    setAudio(state.report, files);
  }
  render();
}

// The generator of each page session (keyed on its state record), for the deletion of reports.
const generators = new WeakMap();

// After reports were deleted from the list: a generation of one of them ends at once.
export function reportsRemoved(state) {
  generators.get(state)?.dropUnlisted();
}

export function createReportsFeature() {
  let generator = null;
  // The sidebar's entry view sees one record; whether it is the first comes from the list.
  let pageState = null;
  const isFirst = (entry) => pageState?.reports?.[0] === entry;

  function start(context) {
    const { state, render, bridge, jobs } = context;
    pageState = state;
    // The page's one engine client: a report's engine job waits in the same queue as every
    // recording's.
    const engine = sharedEngineClient({ invoke: bridge.invoke, jobs });
    generator = createReportGenerator({
      state,
      render,
      service: createGenerationService({ engine, createPrompt: ReportPromptBuilder }),
      selectModel: context.selectDocumentationModel ?? (() => installedDocumentationModel(bridge.invoke)),
      // A dictation the disk would not take at its hand-over is remembered once a report stored
      // it, so that neither the lock nor a retry stores it again.
      persistAudioFile: async (file) => {
        const path = await persistAudioFile(engine, file);
        if (isUnstoredRecording(file)) rememberStored(file, path);
        return path;
      },
      friendlyError,
      track: (work) => jobs.track(work),
      confirmLocal: context.confirmLocal,
    });
    generators.set(state, generator);
  }

  function bindComposer(context) {
    const { each, action, state, render, document } = context;
    each(
      '[data-report-field]',
      (element) => {
        FIELDS[element.dataset.reportField]?.(state.report, element.value);
        // The template decides what the composer shows; the other choices only need keeping.
        if (element.dataset.reportField === 'template') render();
      },
      'change',
    );
    each('[data-source]', (element) => {
      setSource(state.report, element.dataset.source);
      render();
    });
    action('remove-doc', (element) => {
      if (removeDocument(state.report, element.dataset.index)) render();
    });
    action('choose-docs', () => document.querySelector('[data-file-input="docs"]')?.click());
    action('choose-report-audio', () => document.querySelector('[data-file-input="report-audio"]')?.click());
    each(
      '[data-file-input]',
      (input) => {
        const files = Array.from(input.files ?? []);
        input.value = '';
        takeFiles(context, input.dataset.fileInput, files);
      },
      'change',
    );
    each(DROP_ZONES, (zone, event) => {
      event.preventDefault();
      zone.classList.add('is-dragover');
    }, 'dragover');
    each(DROP_ZONES, (zone) => zone.classList.remove('is-dragover'), 'dragleave');
    each(DROP_ZONES, (zone, event) => {
      event.preventDefault();
      zone.classList.remove('is-dragover');
      takeFiles(context, zone.dataset.dropzone, event.dataTransfer?.files ?? []);
    }, 'drop');
  }

  function bindPreview(context) {
    const { action, state, render, confirmLocal } = context;
    action('generate-report', () => generator.generate());
    action('retry-report', () => generator.retry(selectedReport(state)));
    action('cancel-report', () => generator.cancel(selectedReport(state)));
    action('new-report', async () => {
      if (await startNewReport(state, confirmLocal)) render();
    });
  }

  return {
    name: 'reports',
    texts: REPORT_TEXTS,
    views: [
      { region: 'main', name: 'report-composer', draw: (state) => composerMarkup(state) },
      {
        region: 'main',
        name: 'report-preview',
        draw: (state) => {
          const entry = selectedReport(state);
          return previewMarkup(state, entry, Boolean(generator?.sourcesAtHand(entry)));
        },
      },
      {
        region: 'sidebar-entry',
        name: 'report',
        draw: (entry, flags) => reportEntryMarkup(entry, flags, isFirst(entry)),
        key: (entry) => [isFirst(entry), entry.id, entry.title, entry.template, entry.date, entry.source, entry.status],
      },
      {
        region: 'sidebar-empty',
        name: 'report',
        draw: () => `<p class="sidebar-empty" data-sidebar-empty>${escapeHtml(REPORT_TEXTS.list.empty)}</p>`,
      },
      // The popup's recording part stays the built-in one; a report brings its own two steps.
      { region: 'processing', draw: (state) => processingPopupMarkup(state, reportStepItems) },
    ],
    binders: [bindComposer, bindPreview],
    afterRender: [
      (context) => {
        if (!context.state.workspaceLoaded || !generator?.markInterrupted()) return;
        context.scheduleSave();
        context.render();
      },
    ],
    start,
  };
}

export default createReportsFeature();
