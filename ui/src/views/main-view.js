// View routing of the main region: a page by its name, or the workspace with the view that
// mainViewName() picks. The views themselves are declared by the features.
import { escapeHtml } from '../core/escape.js';
import { selectedRecording, selectedReport } from '../core/app-state.js';
import { isFailureNotice } from '../core/notice.js';
import { NAV_TEXTS } from '../texts/navigation-texts.js';
import { icon } from './icons.js';

export const PAGE_VIEWS = new Set(['models', 'settings', 'profile', 'templates', 'report-templates', 'storage', 'privacy']);

// The name of the workspace view on screen:
//   empty            no recording yet and none waiting (recordings mode)
//   capture          a recording is running, a new one is being set up, or recordings wait for
//                    processing (or are being brought back) while the list is empty
//   recording        the selected recording
//   report-composer  reports mode without a selected report
//   report-preview   the selected report
export function mainViewName(state) {
  const recordingsMode = state.sidebar === 'recordings';
  const waiting = state.pendingUploads?.length > 0 || state.recoveringRecordings?.length > 0;
  if (recordingsMode && !state.recordings.length && state.workspace !== 'capture') return waiting ? 'capture' : 'empty';
  if (state.recording.active || (recordingsMode && state.workspace === 'capture')) return 'capture';
  if (state.sidebar === 'reports') return selectedReport(state) ? 'report-preview' : 'report-composer';
  return selectedRecording(state) ? 'recording' : 'empty';
}

export function isPageView(state, views) {
  return PAGE_VIEWS.has(state.view) || Boolean(state.view !== 'workspace' && views.view('page', state.view));
}

// The top bar's trail: "Arbeitsbereich" back to the workspace, then the links between (each a
// label and the action it runs) and the place on screen.
function breadcrumbBar(current, links = []) {
  const steps = links
    .map(({ label, action }) => `<button type="button" class="crumb" data-action="${escapeHtml(action)}">${escapeHtml(label)}</button><span aria-hidden="true">/</span>`)
    .join('');
  return `<header class="top-bar"><nav class="breadcrumb" aria-label="${escapeHtml(NAV_TEXTS.workspace)}">
  <button type="button" class="crumb" data-view="workspace">${escapeHtml(NAV_TEXTS.workspace)}</button><span aria-hidden="true">/</span>${steps}<span class="crumb-current">${escapeHtml(current)}</span>
</nav></header>`;
}

// A framed page gets the trail to its title; the page draws its own heading below it. A page
// that goes one step deeper (the template editor) names that step with trail(state):
// {current, titleAction}, the page title then being a link that runs titleAction.
function pageFrame(view, page, state) {
  const title = NAV_TEXTS.pageTitles[view] ?? '';
  const deeper = page?.trail?.(state) ?? null;
  const bar = deeper ? breadcrumbBar(deeper.current, [{ label: title, action: deeper.titleAction }]) : breadcrumbBar(title);
  return `<section class="page-view" data-page="${escapeHtml(view)}">
  ${bar}
  ${page?.draw(state) ?? ''}
</section>`;
}

function breadcrumb(state) {
  const recording = selectedRecording(state);
  let current;
  if (state.sidebar === 'reports') current = NAV_TEXTS.reports;
  else if (state.workspace === 'capture') current = NAV_TEXTS.newRecording;
  else if (!recording) current = NAV_TEXTS.recordings;
  else current = typeof recording.title === 'string' ? recording.title : '';
  return breadcrumbBar(current);
}

export function emptyState() {
  return `<section class="empty-state" data-empty-state>
  <div class="empty-symbol">${icon('record')}</div>
  <h1>${escapeHtml(NAV_TEXTS.emptyHeading)}</h1>
  <p>${escapeHtml(NAV_TEXTS.emptyText)}</p>
  <button type="button" class="primary-button" data-action="new">${icon('plus')}${escapeHtml(NAV_TEXTS.newRecording)}</button>
</section>`;
}

// The view of one stored record: a record whose values cannot be drawn is shown as damaged,
// and the rest of the page stays usable.
const RECORD_VIEWS = new Set(['recording', 'report-preview']);

export function damagedRecordMarkup() {
  return `<section class="damaged-record" data-damaged-entry><p>${escapeHtml(NAV_TEXTS.damagedEntry)}</p></section>`;
}

function drawRecordView(view, state, name) {
  if (!RECORD_VIEWS.has(name)) return view.draw(state);
  try {
    return view.draw(state);
  } catch {
    return damagedRecordMarkup();
  }
}

// views: the FeatureRegistry (or anything with view(region, name)).
export function mainMarkup(state, views) {
  if (isPageView(state, views)) {
    const page = views.view('page', state.view);
    // A page that brings its own head and way back (frame: false) takes the whole region.
    if (page?.frame === false) return page.draw(state);
    return pageFrame(state.view, page, state);
  }
  const name = mainViewName(state);
  const view = views.view('main', name);
  const content = view ? drawRecordView(view, state, name) : name === 'empty' ? emptyState() : '';
  return `${breadcrumb(state)}<div class="workspace-area" data-main-view="${escapeHtml(name)}">${content}</div>`;
}

export function toastMarkup(state) {
  if (!state.toast) return '';
  if (isFailureNotice(state)) {
    return `<div class="app-toast is-failure" role="alert" data-toast data-toast-kind="failure">${icon('warning')} ${escapeHtml(state.toast)}</div>`;
  }
  return `<div class="app-toast" role="status" data-toast data-toast-kind="notice">${icon('check')} ${escapeHtml(state.toast)}</div>`;
}
