// EngineProgressListener: the engine's progress texts go to the entry whose job sent them, while
// that entry is being processed: a report's stage text (stage "report"), a recording's stage and
// message. The events name no job, but the page's engine jobs go to the back end one at a time,
// so an event belongs to the job at work there (`engine.atWork()`); an event while none of this
// page's jobs is at work (one of an earlier page still ending) changes nothing. However many
// events arrive, at most one render per animation frame follows.
import { isRecord } from '../core/app-state.js';
import { PROCESSING_TEXTS } from '../texts/recording-texts.js';

// owner: the entry of the job at work, or null.
export function applyEngineProgress(state, payload, owner) {
  if (!isRecord(owner) || owner.status !== 'PROCESSING') return false;
  const stage = payload?.stage;
  const message = typeof payload?.message === 'string' ? payload.message : '';
  if (Array.isArray(state.reports) && state.reports.includes(owner)) {
    // A report's dictation is transcribed before the report is written: those texts are not its.
    if (stage !== 'report') return false;
    owner.stage = message || PROCESSING_TEXTS.reportProgressDefault;
    return true;
  }
  if (!Array.isArray(state.recordings) || !state.recordings.includes(owner)) return false;
  owner.processingStage = stage === 'llm' ? 'summary' : 'transcript';
  owner.processingMessage = message;
  return true;
}

// Listens for the life of the page; a failure to listen is ignored. engine: the page's one
// EngineClient.
export function listenToEngineProgress({ bridge, state, render, engine, frames = globalThis }) {
  let framePending = false;
  const handle = (event) => {
    applyEngineProgress(state, event?.payload, engine.atWork());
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
