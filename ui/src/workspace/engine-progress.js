// Progress of engine jobs: the message goes to the report in the preview (stage "report") or
// else to the recording on screen, while that record is being processed.
import { selectedRecording, selectedReport } from '../core/app-state.js';

export function applyEngineProgress(state, payload) {
  const message = typeof payload?.message === 'string' ? payload.message : '';
  if (payload?.stage === 'report') {
    const report = selectedReport(state);
    if (report?.status !== 'PROCESSING') return false;
    report.stage = message;
    return true;
  }
  const recording = selectedRecording(state);
  if (recording?.status !== 'PROCESSING') return false;
  recording.processingMessage = message;
  return true;
}

export function listenToEngineProgress({ bridge, state, render, log = console }) {
  bridge
    .listen('engine-progress', (event) => {
      applyEngineProgress(state, event?.payload);
      render();
    })
    .catch((error) => log.error(error));
}
