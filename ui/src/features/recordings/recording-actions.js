// The recordings feature's handlers: recording buttons, pending files and the drop zone, the
// session settings, the document menu with regeneration and deletion, and the Word buttons.
// Bound after each drawing that may have replaced the elements, each element once.
import { findRecord, isRecord, selectedRecording, selectedReport } from '../../core/app-state.js';
import { EXPORT_TEXTS, VIEW_TEXTS } from '../../texts/recording-texts.js';
import { templateIdFrom } from '../templates/template-store.js';
import { addUploads } from './recording-processor.js';

const DRAG_CLASS = 'is-dragover';
// The capture view's own drop zone: the report composer's zones belong to the reports feature.
const DROP_ZONE = '[data-dropzone="upload"]';

// Removes the given entry, the one that was on screen when the user asked. When another entry
// has come on screen meanwhile, it stays there; else the first remaining one is shown.
export function removeRecording(state, target) {
  if (!target || !state.recordings.includes(target)) return;
  const stays = selectedRecording(state) !== target && findRecord(state.recordings, state.selected);
  state.recordings = state.recordings.filter((entry) => entry !== target);
  if (!stays) state.selected = state.recordings.find(isRecord)?.id ?? null;
  state.workspace = state.recordings.length ? 'detail' : 'capture';
}

export function createRecordingActions({
  document,
  state,
  render,
  confirmLocal,
  scheduleSave,
  controller,
  processor,
  exportWord,
  hasPicker = true,
}) {
  let focusAdvancedToggle = false;

  function documentMenu(button) {
    const menu = button.parentElement?.querySelector('[data-document-menu]');
    if (!menu) return;
    menu.hidden = !menu.hidden;
    button.setAttribute('aria-expanded', String(!menu.hidden));
  }

  function closeDocumentMenus() {
    for (const menu of document.querySelectorAll('[data-document-menu]')) menu.hidden = true;
  }

  async function deleteRecording() {
    // The target is fixed now: while the question is open a running job may bring its next
    // entry on screen, and that one must not be deleted in its place.
    const target = selectedRecording(state);
    if (!target) return;
    if (!(await confirmLocal(VIEW_TEXTS.deleteQuestion))) return;
    removeRecording(state, target);
    scheduleSave();
    render();
  }

  function documentAction(name) {
    const shown = selectedRecording(state);
    if (!shown || shown.status === 'PROCESSING') return;
    if (name === 'new-transcript') processor.regenerateTranscript(shown);
    else if (name === 'new-summary' && !hasPicker) {
      // Without the template picker the documentation is made anew with the entry's template.
      processor.regenerateSummary(shown);
    } else if (name === 'new-summary') {
      state.summaryTemplateSelection = { recordingId: shown.id, templateId: shown.documentationTemplateId ?? null };
      state.detailTab = 'summary';
      render();
    } else if (name === 'cancel-summary') {
      state.summaryTemplateSelection = null;
      render();
    } else if (name === 'generate-summary') {
      const value = document.querySelector('[data-summary-template]')?.value ?? '';
      state.summaryTemplateSelection = null;
      processor.regenerateSummary(shown, { templateId: templateIdFrom(value) });
    }
  }

  const ACTIONS = {
    'record-audio': () => controller.startRecording('upload', false),
    'record-video': () => controller.startRecording('upload', true),
    'record-report': () => controller.startRecording('report', false),
    'stop-recording': () => controller.stopRecording(),
    'cancel-recording': () => controller.cancelRecording(),
    'choose-audio': () => document.querySelector('[data-audio-input]')?.click(),
    'clear-uploads': () => {
      state.pendingUploads = [];
      render();
    },
    'process-uploads': () => processor.processUploads(),
    // The waiting recordings as they are: nothing that waits is let go on the way there.
    'open-waiting': () => {
      state.view = 'workspace';
      state.sidebar = 'recordings';
      state.workspace = 'capture';
      render();
    },
    'toggle-advanced-settings': () => {
      state.advancedSettings = !state.advancedSettings;
      focusAdvancedToggle = true;
      render();
    },
    'toggle-document-menu': (button) => documentMenu(button),
    'delete-recording': () => {
      closeDocumentMenus();
      return deleteRecording();
    },
    'new-transcript': (button) => {
      closeDocumentMenus();
      documentAction(button.dataset.action);
    },
    'new-summary': (button) => {
      closeDocumentMenus();
      documentAction(button.dataset.action);
    },
    'cancel-summary': (button) => documentAction(button.dataset.action),
    'generate-summary': (button) => documentAction(button.dataset.action),
    'download-summary': () => {
      const shown = selectedRecording(state);
      if (shown) return exportWord(`${shown.title}${EXPORT_TEXTS.summarySuffix}`, shown.summary ?? '');
      return null;
    },
    'download-report': () => {
      const report = selectedReport(state);
      if (report) return exportWord(report.title, report.content ?? '');
      return null;
    },
  };

  const run = (action) =>
    Promise.resolve()
      .then(action)
      .catch((error) => console.error(error));

  // each/action: the feature's bind-once helpers, so elements kept across renders are bound once.
  function bind({ each, action }) {
    for (const [name, handler] of Object.entries(ACTIONS)) action(name, (button) => run(() => handler(button)));
    each('[data-remove-upload]', (button) => {
      const index = Number(button.dataset.removeUpload);
      state.pendingUploads = state.pendingUploads.filter((_, at) => at !== index);
      render();
    });
    each(
      '[data-audio-input]',
      (input) => {
        addUploads(state, input.files);
        input.value = '';
        render();
      },
      'change',
    );
    const dragging = (zone, event) => {
      event.preventDefault();
      zone.classList.add(DRAG_CLASS);
    };
    each(DROP_ZONE, dragging, 'dragenter');
    each(DROP_ZONE, dragging, 'dragover');
    each(DROP_ZONE, (zone) => zone.classList.remove(DRAG_CLASS), 'dragleave');
    each(
      DROP_ZONE,
      (zone, event) => {
        event.preventDefault();
        zone.classList.remove(DRAG_CLASS);
        addUploads(state, event.dataTransfer?.files);
        render();
      },
      'drop',
    );
    each(
      '[data-session-template]',
      (select) => {
        state.recording.documentationTemplateId = select.value === '' ? null : Number(select.value);
      },
      'change',
    );
    each(
      '[data-session-salutation]',
      (select) => {
        state.captureSalutation = select.value;
      },
      'change',
    );
    if (focusAdvancedToggle) {
      focusAdvancedToggle = false;
      document.querySelector('[data-action="toggle-advanced-settings"]')?.focus();
    }
  }

  // The session settings as the processing reads them: the template select's value while it is
  // on screen (undefined otherwise), and the salutation.
  function sessionSettings() {
    const template = document.querySelector('[data-session-template]');
    const salutation = document.querySelector('[data-session-salutation]');
    return {
      templateValue: template ? template.value : undefined,
      salutation: salutation ? salutation.value : (state.captureSalutation ?? ''),
    };
  }

  return { bind, sessionSettings };
}
