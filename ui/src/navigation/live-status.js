// Text of the screen-reader status region: the first thing worth announcing.
import { selectedRecording, selectedReport } from '../core/app-state.js';
import { NAV_TEXTS } from '../texts/navigation-texts.js';

const REPORT_STATUS = {
  COMPLETED: NAV_TEXTS.live.reportCompleted,
  FAILED: NAV_TEXTS.live.reportFailed,
  CANCELED: NAV_TEXTS.live.reportCanceled,
};
const RECORDING_STATUS = {
  PROCESSING: NAV_TEXTS.live.recordingProcessing,
  COMPLETED: NAV_TEXTS.live.recordingCompleted,
  FAILED: NAV_TEXTS.live.recordingFailed,
};

export function liveStatusText(state) {
  const report = selectedReport(state);
  const recording = selectedRecording(state);
  const candidates = [
    state.toast,
    report?.status === 'PROCESSING' ? report.stage : '',
    REPORT_STATUS[report?.status] ?? '',
    RECORDING_STATUS[recording?.status] ?? '',
  ];
  return candidates.find((text) => typeof text === 'string' && text !== '') ?? '';
}
