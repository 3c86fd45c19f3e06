// Element binders of navigation: run after every interactive change of the page.
import { NAV_TEXTS } from '../texts/navigation-texts.js';
import { createBindOnce } from '../core/bind-once.js';
import {
  closeMenus,
  idFromAttribute,
  startNewReport,
  openCapture,
  removeChosenRecordings,
  removeChosenReports,
  selectRecording,
  selectReport,
  switchSidebar,
  toggleChosen,
} from './navigation-actions.js';

// reportsRemoved(): told at once after reports were deleted, so that work for them stops before
// the next render.
export function createNavigationBinder({ document, state, render, confirmLocal, reportsRemoved = () => {} }) {
  const { each, action } = createBindOnce(document);

  async function deleteChosen(kind) {
    const recordings = kind === 'recording';
    // The entries are those chosen when the user asked, whatever changes while the question is open.
    const chosen = [...(recordings ? state.selectedRecordingIds : state.selectedReportIds)];
    if (!chosen.length) return;
    const message = recordings ? NAV_TEXTS.deleteRecordings(chosen.length) : NAV_TEXTS.deleteReports(chosen.length);
    if (!(await confirmLocal(message))) return;
    if (recordings) removeChosenRecordings(state, chosen);
    else {
      removeChosenReports(state, chosen);
      reportsRemoved();
    }
    render();
  }

  return function bindNavigation() {
    each('[data-view]', (element) => {
      state.view = element.dataset.view;
      render();
    });
    each('[data-local]', (element) => {
      state.menuOpen = false;
      state.view = element.dataset.local;
      render();
    });
    each('[data-sidebar]', (element) => {
      switchSidebar(state, element.dataset.sidebar);
      render();
    });
    each('[data-recording]', (element) => {
      selectRecording(state, idFromAttribute(state.recordings, element.dataset.recording));
      render();
    });
    each('[data-report]', (element) => {
      selectReport(state, idFromAttribute(state.reports, element.dataset.report));
      render();
    });
    each('[data-tab]', (element) => {
      state.detailTab = element.dataset.tab;
      render();
    });
    action('new', async () => {
      if (state.sidebar === 'reports') {
        if (!(await startNewReport(state, confirmLocal))) return;
      } else {
        openCapture(state);
      }
      render();
    });
    action('toggle-local-menu', () => {
      state.menuOpen = !state.menuOpen;
      render();
    });
    action('toggle-recording-menu', () => {
      state.recordingMenuOpen = !state.recordingMenuOpen;
      render();
    });
    action('toggle-report-menu', () => {
      state.reportMenuOpen = !state.reportMenuOpen;
      render();
    });
    action('start-recording-selection', () => {
      closeMenus(state);
      state.selectionMode = true;
      state.selectedRecordingIds = [];
      render();
    });
    action('start-report-selection', () => {
      closeMenus(state);
      state.reportSelectionMode = true;
      state.selectedReportIds = [];
      render();
    });
    each('[data-select-recording]', (element) => {
      const id = idFromAttribute(state.recordings, element.dataset.selectRecording);
      state.selectedRecordingIds = toggleChosen(state.selectedRecordingIds, id);
      render();
    });
    each('[data-select-report]', (element) => {
      const id = idFromAttribute(state.reports, element.dataset.selectReport);
      state.selectedReportIds = toggleChosen(state.selectedReportIds, id);
      render();
    });
    action('cancel-recording-selection', () => {
      state.selectionMode = false;
      state.selectedRecordingIds = [];
      render();
    });
    action('cancel-report-selection', () => {
      state.reportSelectionMode = false;
      state.selectedReportIds = [];
      render();
    });
    action('delete-selected-recordings', () => deleteChosen('recording'));
    action('delete-selected-reports', () => deleteChosen('report'));
  };
}
