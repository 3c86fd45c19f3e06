// View routing of the main region and the pieces of the workspace view.
import { escapeHtml } from '../core/escape.js';
import { selectedRecording, selectedReport } from '../core/app-state.js';
import { NAV_TEXTS } from '../texts/navigation-texts.js';
import { documentActionBar, documentBody } from '../editor/document-markup.js';
import { detailViewMarkup } from './detail-view.js';
import { icon } from './icons.js';

const PAGE_VIEWS = new Set(['models', 'settings', 'profile', 'templates', 'report-templates', 'storage', 'privacy']);

function pageFrame(view, content = '') {
  return `<section class="page-view" data-page="${escapeHtml(view)}">
  <button type="button" class="quiet-button" data-view="workspace">${icon('back')}${escapeHtml(NAV_TEXTS.workspace)}</button>
  <h1>${escapeHtml(NAV_TEXTS.pageTitles[view])}</h1>
  ${content}
</section>`;
}

function settingsContent(state) {
  const themes = NAV_TEXTS.themes
    .map(([value, label]) => {
      const active = state.theme === value;
      return `<button type="button" class="segment${active ? ' is-active' : ''}" data-theme="${escapeHtml(value)}" aria-pressed="${escapeHtml(active)}">${escapeHtml(label)}</button>`;
    })
    .join('');
  const large = state.fontSize === 'large';
  return `<div class="settings-group"><h2>${escapeHtml(NAV_TEXTS.appearance)}</h2>
  <div class="segmented" role="group" aria-label="${escapeHtml(NAV_TEXTS.appearance)}">${themes}</div>
  <div class="segmented" role="group" aria-label="${escapeHtml(NAV_TEXTS.fontSize)}"><span class="segment-label">${escapeHtml(NAV_TEXTS.fontSize)}</span>
    <button type="button" class="segment${large ? '' : ' is-active'}" data-font-size="normal" aria-pressed="${escapeHtml(!large)}">${escapeHtml(NAV_TEXTS.fontNormal)} <small>${escapeHtml(NAV_TEXTS.fontNormalNote)}</small></button>
    <button type="button" class="segment${large ? ' is-active' : ''}" data-font-size="large" aria-pressed="${escapeHtml(large)}">${escapeHtml(NAV_TEXTS.fontLarge)}</button>
  </div></div>
  <div class="settings-group">
    <button type="button" class="quiet-button" data-local="models">${escapeHtml(NAV_TEXTS.pageTitles.models)}</button>
    <button type="button" class="quiet-button" data-local="storage">${escapeHtml(NAV_TEXTS.pageTitles.storage)}</button>
  </div>`;
}

function breadcrumb(state, recording) {
  let current;
  if (state.sidebar === 'reports') current = NAV_TEXTS.reports;
  else if (state.workspace === 'capture') current = NAV_TEXTS.newRecording;
  else if (!recording) current = NAV_TEXTS.recordings;
  else current = recording.title;
  return `<header class="top-bar"><nav class="breadcrumb" aria-label="${escapeHtml(NAV_TEXTS.workspace)}">
  <button type="button" class="crumb" data-view="workspace">${escapeHtml(NAV_TEXTS.workspace)}</button><span aria-hidden="true">/</span><span class="crumb-current">${escapeHtml(current)}</span>
</nav></header>`;
}

function emptyState() {
  return `<section class="empty-state" data-empty-state>
  <div class="empty-symbol">${icon('record')}</div>
  <h1>${escapeHtml(NAV_TEXTS.emptyHeading)}</h1>
  <p>${escapeHtml(NAV_TEXTS.emptyText)}</p>
  <button type="button" class="primary-button" data-action="new">${icon('plus')}${escapeHtml(NAV_TEXTS.newRecording)}</button>
</section>`;
}

function captureView() {
  return `<section class="capture-view" data-capture-view><h1>${escapeHtml(NAV_TEXTS.newRecording)}</h1></section>`;
}

function reportsView(state) {
  const report = selectedReport(state);
  if (!report) return `<section class="report-composer" data-report-composer><h1>${escapeHtml(NAV_TEXTS.newReport)}</h1></section>`;
  return `<section class="report-preview" data-report-preview="${escapeHtml(report.id)}">
  <header class="detail-header"><h1 class="session-title">${escapeHtml(report.title)}</h1><p class="session-meta"><span>${escapeHtml(report.date)}</span></p></header>
  <article class="document-panel">
    <div class="document-bar">${documentActionBar(state, 'report')}</div>
    <div class="report-document" data-document-panel>${documentBody(state, 'report', report)}</div>
  </article>
</section>`;
}

function workspaceArea(state, recording) {
  const recordingsMode = state.sidebar === 'recordings';
  if (recordingsMode && !state.recordings.length && state.workspace !== 'capture') return emptyState();
  if (state.recording.active || (recordingsMode && state.workspace === 'capture')) return captureView(state);
  if (state.sidebar === 'reports') return reportsView(state);
  return recording ? detailViewMarkup(state, recording) : emptyState();
}

export function mainMarkup(state) {
  if (PAGE_VIEWS.has(state.view)) return pageFrame(state.view, state.view === 'settings' ? settingsContent(state) : '');
  const recording = selectedRecording(state);
  return `${breadcrumb(state, recording)}<div class="workspace-area">${workspaceArea(state, recording)}</div>`;
}

export function toastMarkup(state) {
  if (!state.toast) return '';
  return `<div class="app-toast" role="status" data-toast>${icon('check')} ${escapeHtml(state.toast)}</div>`;
}
