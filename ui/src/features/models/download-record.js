// One model's download record (shaped like the back end's progress report, plus the page's own
// phases) and the texts drawn from it.
import { MODEL_TEXTS } from '../../texts/model-texts.js';

// Phases in which the back end is working and its progress is drawn as a bar.
export const RUNNING_PHASES = new Set(['resolving', 'downloading', 'verifying']);
export const BAR_PHASES = new Set(['resolving', 'downloading', 'verifying', 'paused', 'pausing', 'stopping']);
// Phases the page sets itself: only the page's own steps leave them, so progress that the back
// end reported before a pause, stop or failure (and arrives late) must not bring a bar back.
const PAGE_HELD_PHASES = new Set(['pausing', 'paused', 'stopping', 'cancelled', 'error']);

export function emptyRecord(phase) {
  return { phase, file: '', downloaded_bytes: 0, total_bytes: null };
}

export function recordFromProgress(progress) {
  return {
    phase: String(progress.phase ?? ''),
    file: String(progress.file ?? ''),
    downloaded_bytes: Number(progress.downloaded_bytes) || 0,
    total_bytes: typeof progress.total_bytes === 'number' ? progress.total_bytes : null,
  };
}

// A new report replaces the record, except that the amount never goes back while downloading.
export function mergeProgress(stored, incoming) {
  const next = recordFromProgress(incoming);
  if (stored?.phase === 'downloading' && next.phase === 'downloading' && stored.downloaded_bytes > next.downloaded_bytes) {
    next.downloaded_bytes = stored.downloaded_bytes;
  }
  return next;
}

// Whether a back-end report may change the stored record. A "complete" record only changes
// through the page's own steps (a new download starts at "resolving"), and so do the page's
// held phases. A "complete" report always wins: the files are in place, whatever the page
// asked meanwhile (a pause seen too late, a download begun before the page was reloaded).
export function acceptsProgress(stored, incoming) {
  if (!stored || incoming?.phase === 'complete') return true;
  if (PAGE_HELD_PHASES.has(stored.phase)) return false;
  if (stored.phase === 'complete') return incoming.phase === 'complete';
  return true;
}

export function percentOf(record) {
  const total = record?.total_bytes;
  if (typeof total !== 'number' || !(total > 0)) return null;
  return Math.min(100, Math.round((record.downloaded_bytes / total) * 100));
}

export function sizeText(bytes) {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

export function captionText(record) {
  return record.file || MODEL_TEXTS.preparingCaption;
}

// While the back end verifies a file, its bytes are all there (the report's total is the file's
// length): the bar stays full; how far the check has come is the row's action label.
export function amountText(record) {
  if (record?.phase === 'verifying' && typeof record.total_bytes === 'number') {
    return MODEL_TEXTS.amount(sizeText(record.total_bytes), sizeText(record.total_bytes), 100);
  }
  const percent = percentOf(record);
  if (percent === null) return MODEL_TEXTS.preparingAmount;
  return MODEL_TEXTS.amount(sizeText(record.downloaded_bytes), sizeText(record.total_bytes), percent);
}

// The bar's fill: 4 % while the percent is unknown, so the bar shows that something runs.
export function barRatio(record) {
  if (record?.phase === 'verifying') return 1;
  const percent = percentOf(record);
  return percent === null ? 0.04 : percent / 100;
}

// The bar's current value for assistive technology, or null while unknown.
export function barValue(record) {
  return record?.phase === 'verifying' ? 100 : percentOf(record);
}

// The label of the check's action: "Prüft" with its percent, "Wird geladen …" while unknown.
export function checkLabel(record) {
  const percent = percentOf(record);
  return percent === null ? MODEL_TEXTS.loading : MODEL_TEXTS.checking(percent);
}
