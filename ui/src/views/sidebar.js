// The sidebar: brand, mode tabs, selection bar or primary action, the list, the local menu.
import { escapeHtml } from '../core/escape.js';
import { NAV_TEXTS } from '../texts/navigation-texts.js';
import { icon } from './icons.js';
import { selectedRecording } from '../core/app-state.js';

// A large practice has a thousand entries, and the sidebar is built on every render (every
// progress event while typing): each entry's markup is kept with the values it was made from and
// reused while they are the same, and an unchanged list gives back the very same text, so the
// region renderer's comparison costs nothing.
const ACTIVE = 1;
const CHOSEN = 2;
const SELECTING = 4;
const REPORT = 8;
const entryMarkups = new WeakMap();
let lastPieces = [];
let lastList = '';

const isPlain = (value) => value === null || (typeof value !== 'object' && typeof value !== 'function');

function entryMarkup(entry, flags, build) {
  if (entry === null || typeof entry !== 'object') return build();
  const kept = entryMarkups.get(entry);
  if (
    kept &&
    kept.flags === flags &&
    kept.id === entry.id &&
    kept.title === entry.title &&
    kept.date === entry.date &&
    kept.status === entry.status
  ) {
    return kept.markup;
  }
  const markup = build();
  const { id, title, date, status } = entry;
  if ([id, title, date, status].every(isPlain)) entryMarkups.set(entry, { flags, id, title, date, status, markup });
  return markup;
}

function joined(pieces) {
  if (pieces.length !== lastPieces.length || pieces.some((piece, index) => piece !== lastPieces[index])) {
    lastPieces = pieces;
    lastList = pieces.join('');
  }
  return lastList;
}

let lastSidebar = { before: null, list: null, after: null, markup: '' };

function sidebarText(before, list, after) {
  const last = lastSidebar;
  if (before === last.before && list === last.list && after === last.after) return last.markup;
  lastSidebar = { before, list, after, markup: before + list + after };
  return lastSidebar.markup;
}

function listMarkup(state, reportsMode) {
  if (reportsMode) {
    const chosenIds = new Set(state.selectedReportIds);
    const selecting = state.reportSelectionMode;
    return joined(
      state.reports.map((entry) => {
        const active = entry.id === state.report.selected;
        const chosen = chosenIds.has(entry.id);
        const flags = REPORT | (active ? ACTIVE : 0) | (chosen ? CHOSEN : 0) | (selecting ? SELECTING : 0);
        return entryMarkup(entry, flags, () => {
          const choose = selecting
            ? ` data-select-report="${escapeHtml(entry.id)}" aria-pressed="${escapeHtml(chosen)}"`
            : ` data-report="${escapeHtml(entry.id)}"`;
          return `<button type="button" class="sidebar-item${active ? ' is-active' : ''}"${choose}><span class="item-title">${escapeHtml(entry.title)}</span><span class="item-meta">${escapeHtml(entry.date)}</span></button>`;
        });
      }),
    );
  }
  const current = selectedRecording(state);
  const chosenIds = new Set(state.selectedRecordingIds);
  const selecting = state.selectionMode;
  return joined(
    state.recordings.map((entry) => {
      const active = entry === current;
      const chosen = chosenIds.has(entry.id);
      const flags = (active ? ACTIVE : 0) | (chosen ? CHOSEN : 0) | (selecting ? SELECTING : 0);
      return entryMarkup(entry, flags, () => {
        const choose = selecting
          ? ` data-select-recording="${escapeHtml(entry.id)}" aria-pressed="${escapeHtml(chosen)}"`
          : ` data-recording="${escapeHtml(entry.id)}"`;
        const processing = entry.status === 'PROCESSING' ? ' is-processing' : '';
        return `<button type="button" class="sidebar-item${active ? ' is-active' : ''}${processing}"${choose}><span class="item-title">${escapeHtml(entry.title)}</span><span class="item-meta">${escapeHtml(entry.date)}</span></button>`;
      });
    }),
  );
}

function localMenu(state) {
  if (!state.menuOpen) return '';
  const entries = NAV_TEXTS.localMenu
    .map(([view, label]) => `<button type="button" role="menuitem" data-local="${view}">${escapeHtml(label)}</button>`)
    .join('');
  return `<div class="local-menu" role="menu">${entries}<button type="button" role="menuitem" data-action="lock-vault">${icon('lock')}${escapeHtml(NAV_TEXTS.lockWorkspace)}</button></div>`;
}

export function sidebarMarkup(state) {
  const reportsMode = state.sidebar === 'reports';
  const title = reportsMode ? NAV_TEXTS.reports : NAV_TEXTS.recordings;
  const kind = reportsMode ? 'report' : 'recording';
  const menuOpen = reportsMode ? state.reportMenuOpen : state.recordingMenuOpen;
  const selecting = reportsMode ? state.reportSelectionMode : state.selectionMode;
  const chosen = reportsMode ? state.selectedReportIds : state.selectedRecordingIds;
  const menu = menuOpen
    ? `<div class="recording-menu" role="menu"><button type="button" role="menuitem" data-action="start-${escapeHtml(kind)}-selection">${escapeHtml(NAV_TEXTS.choose(title))}</button></div>`
    : '';
  const action = selecting
    ? `<div class="batch-bar" data-batch-bar><span>${escapeHtml(NAV_TEXTS.chosenCount(chosen.length))}</span>
  <button type="button" class="quiet-button" data-action="cancel-${kind}-selection">${escapeHtml(NAV_TEXTS.cancel)}</button>
  <button type="button" class="danger-button" data-action="delete-selected-${kind}s"${chosen.length ? '' : ' disabled'}>${escapeHtml(NAV_TEXTS.delete)}</button></div>`
    : `<button type="button" class="primary-button sidebar-new" data-action="new">${icon('plus')}${escapeHtml(reportsMode ? NAV_TEXTS.newReport : NAV_TEXTS.newRecording)}</button>`;
  const tab = (mode, label) =>
    `<button type="button" class="sidebar-tab${state.sidebar === mode ? ' is-active' : ''}" data-sidebar="${escapeHtml(mode)}">${escapeHtml(label)}</button>`;
  const before = `<aside class="sidebar">
  <div class="brand"><img class="brand-mark" src="/tavrino-mark.png" alt="" width="28" height="28"><span>${escapeHtml(NAV_TEXTS.product)}</span></div>
  <div class="sidebar-header">
    <h2 class="sidebar-title">${escapeHtml(title)}</h2>
    <div class="recording-menu-wrap">
      <button type="button" class="icon-button" data-action="toggle-${kind}-menu" aria-label="${escapeHtml(NAV_TEXTS.manage(title))}" aria-expanded="${escapeHtml(Boolean(menuOpen))}">${icon('more')}</button>
      ${menu}
    </div>
  </div>
  <div class="sidebar-tabs" role="tablist">${tab('recordings', NAV_TEXTS.recordings)}${tab('reports', NAV_TEXTS.reports)}</div>
  ${action}
  <nav class="sidebar-list" data-sidebar-list>`;
  const after = `</nav>
  <div class="sidebar-footer local-menu-wrap">
    ${localMenu(state)}
    <button type="button" class="local-menu-button" data-action="toggle-local-menu" aria-expanded="${escapeHtml(Boolean(state.menuOpen))}">
      <span class="status-dot" aria-hidden="true"></span>
      <span class="local-user"><span class="local-name">${escapeHtml(state.userName)}</span><span class="local-note">${escapeHtml(NAV_TEXTS.localWorkspace)}</span></span>
    </button>
  </div>
</aside>`;
  return sidebarText(before, listMarkup(state, reportsMode), after);
}
