// The sidebar: brand, mode tabs, selection bar or primary action, the list, the local menu.
import { escapeHtml } from '../core/escape.js';
import { NAV_TEXTS } from '../texts/navigation-texts.js';
import { icon } from './icons.js';
import { isRecord, selectedRecording, selectedReport } from '../core/app-state.js';

// A large practice has a thousand entries, and the sidebar is built on every render (every
// progress event while typing): each entry's markup is kept with the values it was drawn from
// and reused while they are the same, and an unchanged list gives back the very same text, so
// the region renderer's comparison costs nothing. The values are everything the entry view
// reads: by default every own value of the record (compared by identity, so an entry view that
// reads inside a nested object or list declares key(entry) with those values), plus the flags.
export function defaultEntryKey(entry) {
  const values = [];
  for (const name of Object.keys(entry)) values.push(name, entry[name]);
  return values;
}

// The entries are drawn in groups, which the engine lays out and paints only near the visible
// part of the list (shell.css, whose size estimate counts on this number). Skipping each entry
// on its own still left the engine a box to set up for every one of them: with a thousand
// entries the first paint after unlock waited some 200 ms longer on that alone.
const ENTRIES_PER_GROUP = 40;

const sameValues = (a, b) => a.length === b.length && a.every((value, index) => Object.is(value, b[index]));

function recordingEntry(entry, { active, chosen, selecting }) {
  const choose = selecting
    ? ` data-select-recording="${escapeHtml(entry.id)}" aria-pressed="${escapeHtml(chosen)}"`
    : ` data-recording="${escapeHtml(entry.id)}"`;
  const processing = entry.status === 'PROCESSING' ? ' is-processing' : '';
  return `<button type="button" class="sidebar-item${active ? ' is-active' : ''}${processing}"${choose}><span class="item-title">${escapeHtml(entry.title)}</span><span class="item-meta">${escapeHtml(entry.date)}</span></button>`;
}

function reportEntry(entry, { active, chosen, selecting }) {
  const choose = selecting
    ? ` data-select-report="${escapeHtml(entry.id)}" aria-pressed="${escapeHtml(chosen)}"`
    : ` data-report="${escapeHtml(entry.id)}"`;
  return `<button type="button" class="sidebar-item${active ? ' is-active' : ''}"${choose}><span class="item-title">${escapeHtml(entry.title)}</span><span class="item-meta">${escapeHtml(entry.date)}</span></button>`;
}

const drawnFields = (entry) => [entry.id, entry.title, entry.date, entry.status];

export const DEFAULT_ENTRY_VIEWS = Object.freeze({
  recording: Object.freeze({ draw: recordingEntry, key: drawnFields }),
  report: Object.freeze({ draw: reportEntry, key: drawnFields }),
});

export function damagedEntryMarkup() {
  return `<p class="sidebar-item is-damaged" data-damaged-entry>${escapeHtml(NAV_TEXTS.damagedEntry)}</p>`;
}

// One instance per renderer: its caches hold what this renderer drew last.
export class SidebarView {
  #views;
  #entries = new WeakMap();
  #lastPieces = [];
  #lastList = '';
  #last = { before: null, list: null, after: null, markup: '' };

  // views: anything with view(region, name), usually the FeatureRegistry.
  constructor(views = null) {
    this.#views = views;
  }

  #entryView(kind) {
    const declared = this.#views?.view('sidebar-entry', kind);
    return declared ? { draw: declared.draw, key: declared.key ?? defaultEntryKey } : DEFAULT_ENTRY_VIEWS[kind];
  }

  #entry(view, entry, flags) {
    if (!isRecord(entry)) return damagedEntryMarkup();
    const values = [flags.active, flags.chosen, flags.selecting, ...view.key(entry)];
    const kept = this.#entries.get(entry);
    if (kept && kept.draw === view.draw && sameValues(kept.values, values)) return kept.markup;
    let markup;
    try {
      markup = view.draw(entry, flags);
    } catch {
      // A record whose values cannot be drawn (a title that is no text) is damaged as well.
      return damagedEntryMarkup();
    }
    this.#entries.set(entry, { draw: view.draw, values, markup });
    return markup;
  }

  #joined(pieces) {
    if (pieces.length !== this.#lastPieces.length || pieces.some((piece, index) => piece !== this.#lastPieces[index])) {
      this.#lastPieces = pieces;
      let text = '';
      for (let at = 0; at < pieces.length; at += ENTRIES_PER_GROUP) {
        text += `<div class="sidebar-group">${pieces.slice(at, at + ENTRIES_PER_GROUP).join('')}</div>`;
      }
      this.#lastList = text;
    }
    return this.#lastList;
  }

  #list(state, reportsMode) {
    const kind = reportsMode ? 'report' : 'recording';
    const list = reportsMode ? state.reports : state.recordings;
    // An empty list says so in the words of the feature that owns it; without one it stays blank.
    if (!list.length) return this.#views?.view('sidebar-empty', kind)?.draw(state) ?? '';
    const view = this.#entryView(kind);
    const current = reportsMode ? selectedReport(state) : selectedRecording(state);
    const chosenIds = new Set(reportsMode ? state.selectedReportIds : state.selectedRecordingIds);
    const selecting = Boolean(reportsMode ? state.reportSelectionMode : state.selectionMode);
    return this.#joined(
      list.map((entry) =>
        this.#entry(view, entry, { active: entry === current, chosen: isRecord(entry) && chosenIds.has(entry.id), selecting }),
      ),
    );
  }

  #text(before, list, after) {
    const last = this.#last;
    if (before === last.before && list === last.list && after === last.after) return last.markup;
    this.#last = { before, list, after, markup: before + list + after };
    return this.#last.markup;
  }

  markup(state) {
    const reportsMode = state.sidebar === 'reports';
    const notice = this.#views?.view('sidebar-notice', reportsMode ? 'report' : 'recording')?.draw(state) ?? '';
    return this.#text(sidebarBefore(state, reportsMode, notice), this.#list(state, reportsMode), sidebarAfter(state));
  }
}

function localMenu(state) {
  if (!state.menuOpen) return '';
  const entries = NAV_TEXTS.localMenu
    .map(([view, label]) => `<button type="button" role="menuitem" data-local="${view}">${escapeHtml(label)}</button>`)
    .join('');
  return `<div class="local-menu" role="menu">${entries}<button type="button" role="menuitem" data-action="lock-vault">${icon('lock')}${escapeHtml(NAV_TEXTS.lockWorkspace)}</button></div>`;
}

function sidebarBefore(state, reportsMode, notice = '') {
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
  return `<aside class="sidebar">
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
  ${notice}
  <nav class="sidebar-list" data-sidebar-list>`;
}

// While the workspace is not stored, it says so with the cause on every screen, until a save
// succeeds: nothing may look stored that is not.
function saveProblem(state) {
  if (!state.saveProblem) return '';
  return `<div class="save-problem" role="alert" data-save-problem>${icon('warning')}<span class="save-problem-text"><strong>${escapeHtml(NAV_TEXTS.notSavedHeading)}</strong><span data-save-problem-cause>${escapeHtml(state.saveProblem)}</span><span>${escapeHtml(NAV_TEXTS.notSavedRetry)}</span></span></div>`;
}

function sidebarAfter(state) {
  const unsaved = Boolean(state.saveProblem);
  return `</nav>
  ${saveProblem(state)}
  <div class="sidebar-footer local-menu-wrap">
    ${localMenu(state)}
    <button type="button" class="local-menu-button" data-action="toggle-local-menu" aria-expanded="${escapeHtml(Boolean(state.menuOpen))}">
      <span class="status-dot${unsaved ? ' is-failure' : ''}" aria-hidden="true"></span>
      <span class="local-user"><span class="local-name" title="${escapeHtml(state.userName)}">${escapeHtml(state.userName)}</span><span class="local-note" data-workspace-note>${escapeHtml(unsaved ? NAV_TEXTS.notSaved : NAV_TEXTS.localWorkspace)}</span></span>
    </button>
  </div>
</aside>`;
}
