// State changes of navigation, free of the document so they can be tested alone.
import { initialReport, isRecord } from '../core/app-state.js';
import { isOwnRecording, storedPathOf } from '../engine/persist-audio.js';
import { REPORT_TEXTS } from '../texts/report-texts.js';

export function newReport(state) {
  state.sidebar = 'reports';
  state.view = 'workspace';
  state.workspace = 'reports';
  state.report = initialReport();
}

// A dictation recorded for the composer that no report was made from, nor is being made from:
// nothing but the composer reaches it. A chosen audio file is still where the user chose it, and
// a dictation a failed or cancelled report keeps for its retry is still reached through it.
export function unusedDictation(report, reports = []) {
  const audio = report?.audio;
  if (!audio || audio === report.usedAudio) return false;
  if (report.generating && report.source === 'audio') return false;
  const path = storedPathOf(audio);
  if (path !== null && reports.some((entry) => isRecord(entry) && entry.status !== 'COMPLETED' && entry.audio?.audioPath === path)) return false;
  return isOwnRecording(audio) || path !== null;
}

// "Neuer Bericht" and "Quelle oder Vorlage ändern": the composer starts afresh, as a dictation is
// never carried into another patient's report, so an unused one goes only with the user's word.
// Answers whether the composer was reset.
export async function startNewReport(state, confirmLocal) {
  if (unusedDictation(state.report, Array.isArray(state.reports) ? state.reports : [])) {
    const { question, confirmLabel } = REPORT_TEXTS.dropDictation;
    if (!(await confirmLocal(question, { confirmLabel }))) return false;
  }
  newReport(state);
  return true;
}

// A recording made here stays offered, stored or not: only chosen files are let go.
export function openCapture(state) {
  state.view = 'workspace';
  state.workspace = 'capture';
  state.pendingUploads = state.pendingUploads.filter(isOwnRecording);
  state.recording.error = '';
}

export function switchSidebar(state, mode) {
  state.sidebar = mode;
  state.view = 'workspace';
  state.workspace = mode === 'reports' ? 'reports' : 'detail';
  if (mode === 'reports') state.report.selected = null;
}

export function selectRecording(state, id) {
  state.selected = id;
  state.sidebar = 'recordings';
  state.workspace = 'detail';
  state.view = 'workspace';
}

export function selectReport(state, id) {
  state.sidebar = 'reports';
  state.report.selected = id;
  state.view = 'workspace';
}

export function toggleChosen(list, id) {
  return list.includes(id) ? list.filter((item) => item !== id) : [...list, id];
}

export function removeChosenRecordings(state, ids = state.selectedRecordingIds) {
  const chosen = new Set(ids);
  state.recordings = state.recordings.filter((entry) => !isRecord(entry) || !chosen.has(entry.id));
  state.selectedRecordingIds = [];
  state.selectionMode = false;
  state.selected = state.recordings.find(isRecord)?.id ?? null;
  state.workspace = state.recordings.length ? 'detail' : 'capture';
}

export function removeChosenReports(state, ids = state.selectedReportIds) {
  const chosen = new Set(ids);
  state.reports = state.reports.filter((entry) => !isRecord(entry) || !chosen.has(entry.id));
  state.selectedReportIds = [];
  state.reportSelectionMode = false;
  state.report.selected = null;
  state.workspace = state.reports.length ? 'reports' : 'detail';
}

export function closeMenus(state) {
  state.menuOpen = false;
  state.recordingMenuOpen = false;
  state.reportMenuOpen = false;
}

// Ids in data attributes are texts; records keep numbers.
export function idFromAttribute(list, text) {
  return list.find((entry) => String(entry?.id) === text)?.id ?? null;
}
