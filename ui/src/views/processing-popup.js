// The processing popup: shown while a recording or a report is being processed.
import { escapeHtml } from '../core/escape.js';
import { NAV_TEXTS } from '../texts/navigation-texts.js';
import { icon } from './icons.js';

function step(number, title, note, status) {
  const mark = status === 'complete' ? icon('check') : escapeHtml(number);
  return `<li class="processing-step is-${status}"><span class="step-mark">${mark}</span><span><strong>${escapeHtml(title)}</strong><span class="step-note">${escapeHtml(note)}</span></span></li>`;
}

function frame(head, note, steps, trackClass) {
  return `<div class="processing-popup" role="status" aria-live="polite" aria-label="${escapeHtml(NAV_TEXTS.processingLabel)}" data-processing-popup>
  <div class="processing-head"><strong>${escapeHtml(head)}</strong><span>${escapeHtml(note)}</span></div>
  <ol class="processing-steps">${steps}</ol>
  <div class="processing-track${trackClass}"><span></span></div>
</div>`;
}

// A recording whose engine job waits behind another: its half has not begun.
function queuedRecording(recording) {
  const summaryStage = recording.processingStage === 'summary';
  const steps =
    step(1, NAV_TEXTS.stepTranscript, summaryStage ? NAV_TEXTS.done : NAV_TEXTS.queuedStep, summaryStage ? 'complete' : 'waiting') +
    step(2, NAV_TEXTS.stepSummary, summaryStage ? NAV_TEXTS.queuedStep : NAV_TEXTS.summaryNext, 'waiting');
  return frame(NAV_TEXTS.processingHead, NAV_TEXTS.recordingQueued, steps, '');
}

// reportSteps(report): markup of the report's own two steps, given by the report views.
// The popup follows the job at work; entries whose job waits for its turn come only when none is.
export function processingPopupMarkup(state, reportSteps = () => '') {
  const recordings = Array.isArray(state.recordings) ? state.recordings.filter((entry) => entry?.status === 'PROCESSING') : [];
  const recording = recordings.find((entry) => !state.queuedEntries?.has(entry));
  if (recording) {
    const summaryStage = recording.processingStage === 'summary';
    const steps =
      step(1, NAV_TEXTS.stepTranscript, summaryStage ? NAV_TEXTS.done : NAV_TEXTS.audioRunning, summaryStage ? 'complete' : 'current') +
      step(2, NAV_TEXTS.stepSummary, summaryStage ? NAV_TEXTS.summaryLocal : NAV_TEXTS.summaryNext, summaryStage ? 'current' : 'waiting');
    return frame(
      NAV_TEXTS.processingHead,
      summaryStage ? NAV_TEXTS.summaryRunning : NAV_TEXTS.transcriptRunning,
      steps,
      summaryStage ? ' is-summary-stage' : '',
    );
  }
  const reports = Array.isArray(state.reports) ? state.reports : [];
  // A report whose engine job waits behind another gives the popup to one that runs.
  const processing = reports.filter((entry) => entry?.status === 'PROCESSING');
  const running = processing.find((entry) => entry.lifecycle !== 'queued');
  if (!running && recordings.length) return queuedRecording(recordings[0]);
  const report = running ?? processing[0];
  if (!report) return '';
  let note = NAV_TEXTS.sourcesRunning;
  if (report.lifecycle === 'generating-report') note = NAV_TEXTS.reportWriting;
  else if (report.lifecycle === 'queued') note = NAV_TEXTS.reportQueued;
  return frame(NAV_TEXTS.processingHead, note, reportSteps(report), '');
}
