// EngineProgressListener: the engine's progress texts go to the report in the preview (stage
// "report") or else to the recording on screen, while that record is being processed. Events
// carry no job identity, so they land on whatever is on screen. However many events arrive, at
// most one render per animation frame follows.
import { selectedRecording, selectedReport } from '../core/app-state.js';
import { PROCESSING_TEXTS } from '../texts/recording-texts.js';

export function applyEngineProgress(state, payload) {
  const stage = payload?.stage;
  const message = typeof payload?.message === 'string' ? payload.message : '';
  const report = selectedReport(state);
  if (stage === 'report' && report?.status === 'PROCESSING') {
    // A report waiting for its turn is not the one the engine writes.
    if (report.lifecycle === 'queued') return false;
    report.stage = message || PROCESSING_TEXTS.reportProgressDefault;
    return true;
  }
  const recording = selectedRecording(state);
  if (recording?.status !== 'PROCESSING') return false;
  recording.processingStage = stage === 'llm' ? 'summary' : 'transcript';
  recording.processingMessage = message;
  return true;
}

// Listens for the life of the page; a failure to listen is ignored.
export function listenToEngineProgress({ bridge, state, render, frames = globalThis }) {
  let framePending = false;
  const handle = (event) => {
    applyEngineProgress(state, event?.payload);
    if (framePending) return;
    framePending = true;
    frames.requestAnimationFrame(() => {
      framePending = false;
      render();
    });
  };
  Promise.resolve()
    .then(() => bridge.listen('engine-progress', handle))
    .catch(() => {});
  return handle;
}
