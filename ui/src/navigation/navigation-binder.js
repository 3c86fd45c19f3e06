// Element binders of navigation: run after every interactive change of the page.
import { NAV_TEXTS } from '../texts/navigation-texts.js';
import { applyFontSize, applyTheme } from '../core/preferences.js';
import {
  closeMenus,
  idFromAttribute,
  newReport,
  openCapture,
  removeChosenRecordings,
  removeChosenReports,
  selectRecording,
  selectReport,
  switchSidebar,
  toggleChosen,
} from './navigation-actions.js';

export function createNavigationBinder({ document, state, render, confirmLocal, preferences }) {
  const root = document.documentElement;
  // Binding runs after every interactive change, but a region that did not change keeps its
  // elements: each element gets each handler once, or a toggle would fire twice and undo itself.
  const bound = new Map();
  const each = (selector, handler) => {
    let done = bound.get(selector);
    if (!done) bound.set(selector, (done = new WeakSet()));
    for (const element of document.querySelectorAll(selector)) {
      if (done.has(element)) continue;
      done.add(element);
      element.addEventListener('click', (event) => handler(element, event));
    }
  };
  const action = (name, handler) => each(`[data-action="${name}"]`, handler);

  async function deleteChosen(kind) {
    const recordings = kind === 'recording';
    const count = (recordings ? state.selectedRecordingIds : state.selectedReportIds).length;
    if (!count) return;
    const message = recordings ? NAV_TEXTS.deleteRecordings(count) : NAV_TEXTS.deleteReports(count);
    if (!(await confirmLocal(message))) return;
    if (recordings) removeChosenRecordings(state);
    else removeChosenReports(state);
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
    action('new', () => {
      if (state.sidebar === 'reports') newReport(state);
      else openCapture(state);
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
    each('button[data-theme]', (element) => {
      state.theme = element.dataset.theme;
      preferences.setTheme(state.theme);
      applyTheme(root, state.theme);
      render();
    });
    each('button[data-font-size]', (element) => {
      state.fontSize = element.dataset.fontSize;
      preferences.setFontSize(state.fontSize);
      applyFontSize(root, state.fontSize);
      render();
    });
  };
}
