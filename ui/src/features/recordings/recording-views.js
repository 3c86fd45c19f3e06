// Markup of the recordings workspace: the sidebar list, the detail view of one recording and the
// capture view. Pure functions of state; every value goes through the escaper.
import { isRecord } from '../../core/app-state.js';
import { escapeHtml } from '../../core/escape.js';
import { documentActionBar, documentBody } from '../../editor/document-markup.js';
import { isUnstoredRecording } from '../../engine/persist-audio.js';
import { icon } from '../../views/icons.js';
import { mainViewName } from '../../views/main-view.js';
import { RECOVERY_TEXTS, RESCUE_TEXTS, VIEW_TEXTS as T } from '../../texts/recording-texts.js';
import { BAR_COUNT } from './level-meter.js';
import { durationText, sizeText } from './recording-format.js';
import { transcriptParagraphs } from './transcript-paragraphs.js';

const mark = (name, text) => `<span class="item-mark" data-mark="${escapeHtml(name)}">${escapeHtml(text)}</span>`;

export function templateName(state, id) {
  if (id === null || id === undefined || !state) return '';
  return state.documentationTemplates.find((template) => isRecord(template) && Number(template.id) === Number(id))?.name ?? '';
}

// An entry whose job waits for its turn claims no stage: the job at work is another one.
const waitsForTurn = (state, entry) => entry.status === 'PROCESSING' && Boolean(state?.queuedEntries?.has(entry));

function stateMark(state, entry) {
  if (waitsForTurn(state, entry)) {
    return `<span class="item-state is-processing" data-state-mark="waiting">${escapeHtml(T.stageQueued)}</span>`;
  }
  if (entry.status === 'PROCESSING') {
    const text = entry.processingStage === 'summary' ? T.stageSummary : T.stageTranscript;
    return `<span class="item-state is-processing" data-state-mark="processing">${escapeHtml(text)}</span>`;
  }
  if (entry.status === 'FAILED') {
    return `<span class="item-state is-failed" data-state-mark="failed">${escapeHtml(T.failedMark)}</span>`;
  }
  // A chevron drawn by the style sheet on this one element, not an inline icon or an element of
  // its own: a thousand inline SVG elements cost the first screen of a large practice a fifth of
  // a second in the HTML parser alone, and every element more in each entry its style and layout.
  return '<span class="item-state" data-state-mark="done" aria-hidden="true"></span>';
}

// One sidebar entry. It is drawn as selected only in the detail workspace outside selection mode.
export function recordingEntryMarkup(state, entry, { active, selecting, chosen }) {
  const shown = active && state?.workspace === 'detail' && !selecting;
  const choose = selecting
    ? ` data-select-recording="${escapeHtml(entry.id)}" aria-pressed="${escapeHtml(chosen)}"`
    : ` data-recording="${escapeHtml(entry.id)}"`;
  const template = templateName(state, entry.documentationTemplateId);
  const marks = [
    mark('calendar', entry.date ?? ''),
    entry.person ? mark('people', entry.person) : '',
    template ? mark('templates', template) : '',
  ].join('');
  const tail = selecting
    ? `<span class="item-check${chosen ? ' is-chosen' : ''}" data-choice-mark>${chosen ? icon('check') : ''}</span>`
    : stateMark(state, entry);
  const processing = entry.status === 'PROCESSING' ? ' is-processing' : '';
  return `<button type="button" class="sidebar-item${shown ? ' is-active' : ''}${processing}"${choose}><span class="item-title">${escapeHtml(entry.title)}</span><span class="item-marks">${marks}</span>${tail}</button>`;
}

// The sidebar entry as the list draws it: the first entry carries the list's label above it.
export function recordingSidebarEntry(state, entry, flags) {
  const label = state?.recordings[0] === entry ? `<p class="sidebar-label">${escapeHtml(T.today)}</p>` : '';
  return label + recordingEntryMarkup(state, entry, flags);
}

function statusText(state, recording) {
  if (recording.status === 'FAILED') return ['is-failed', T.statusFailed];
  if (waitsForTurn(state, recording)) return ['is-processing', T.statusQueued];
  if (recording.status === 'PROCESSING') {
    return ['is-processing', recording.processingStage === 'summary' ? T.statusSummary : T.statusTranscript];
  }
  return ['is-completed', T.statusDone];
}

function paragraphsMarkup(recording) {
  const paragraphs = transcriptParagraphs(recording.sentences);
  if (!paragraphs.length) return null;
  return paragraphs
    .map(
      ({ speaker, text }) =>
        `<p class="transcript-paragraph">${speaker ? `<strong>${escapeHtml(speaker)}:</strong> ` : ''}${escapeHtml(text)}</p>`,
    )
    .join('');
}

function tabDocument(state, recording, tab) {
  if (tab === 'transcript' && String(recording.transcript ?? '').trim()) {
    return documentBody(state, tab, recording, paragraphsMarkup(recording));
  }
  return documentBody(state, tab, recording);
}

function documentArea(state, recording, tab) {
  const processing = recording.status === 'PROCESSING';
  const [, status] = statusText(state, recording);
  if (processing) {
    const waiting = recording.processingStage === 'summary' ? T.waitingSummary : T.waitingTranscript;
    const message = escapeHtml(waitsForTurn(state, recording) ? T.waitingForTurn : recording.processingMessage || waiting);
    return `<div class="status-block is-processing" data-status-block="processing" role="status">
  <strong>${escapeHtml(status)}</strong><p data-processing-message>${message}</p>
</div>`;
  }
  const summaryFailed = recording.processingStage === 'summary';
  if (recording.status === 'FAILED' && (!summaryFailed || tab === 'summary')) {
    const details = recording.processingDetails
      ? `<details class="technical-details"><summary>${escapeHtml(T.technicalDetails)}</summary><pre>${escapeHtml(recording.processingDetails)}</pre></details>`
      : '';
    const error = recording.processingError ? `<p class="error-note">${escapeHtml(recording.processingError)}</p>` : '';
    const unstored = state.unstoredAudio?.has(recording)
      ? `<p class="error-note" data-audio-unstored>${escapeHtml(T.audioNotStored)}</p>`
      : '';
    const retry = summaryFailed ? 'new-summary' : 'new-transcript';
    const block = `<div class="status-block is-failed" data-status-block="failed" role="alert"><strong>${escapeHtml(T.statusFailed)}</strong><p>${escapeHtml(summaryFailed ? T.failedSummary : T.failedTranscript)}</p>${error}${unstored}${details}<button type="button" class="primary-button" data-action="${retry}">${escapeHtml(T.retry)}</button></div>`;
    const text = String(recording[tab] ?? '');
    const shown = text.trim() !== '' && !text.startsWith(T.hiddenDocumentLead);
    return block + (shown ? tabDocument(state, recording, tab) : '');
  }
  return tabDocument(state, recording, tab);
}

// The document menu is open only until the next drawing: its toggle flips the element, not the
// state.
function documentMenu() {
  const item = (action, label, extra = '') =>
    `<button type="button" role="menuitem"${extra} data-action="${action}">${escapeHtml(label)}</button>`;
  const items = [
    item('new-transcript', T.newTranscript),
    item('new-summary', T.newSummary),
    item('delete-recording', T.deleteRecording, ' class="is-danger"'),
  ].join('');
  return `<div class="document-menu-wrap">
  <button type="button" class="icon-button document-menu-button" data-action="toggle-document-menu" aria-haspopup="menu"
    aria-expanded="false" aria-label="${escapeHtml(T.documentMenu)}" title="${escapeHtml(T.documentMenu)}">${icon('more')}</button>
  <div class="document-actions-menu" role="menu" data-document-menu hidden>${items}</div>
</div>`;
}

// picker: the summary template picker's markup for this recording ('' when closed).
export function recordingDetailMarkup(state, recording, picker = '') {
  const tab = state.detailTab === 'transcript' ? 'transcript' : 'summary';
  const processing = recording.status === 'PROCESSING';
  const [statusClass, status] = statusText(state, recording);
  const duration =
    recording.duration && recording.duration !== T.processedDuration ? mark('clock', recording.duration) : '';
  const tabButton = (name, label) =>
    `<button type="button" class="document-tab${tab === name ? ' is-active' : ''}" role="tab" aria-selected="${escapeHtml(tab === name)}" data-tab="${escapeHtml(name)}">${escapeHtml(label)}</button>`;
  const menu = documentMenu();
  const editing = state.editingDocument === tab;
  const toolbarLabel = editing ? T.toolbarEditing : tab === 'summary' ? T.toolbarSummary : T.toolbarTranscript;
  const actions = processing ? '' : documentActionBar(state, tab, recording);
  return `<section class="detail-view" data-detail-view="${escapeHtml(recording.id)}">
  <header class="detail-header">
    <h1 class="session-title" data-edit-session-title="${escapeHtml(recording.id)}">${escapeHtml(recording.title)}</h1>
    <p class="session-meta">${mark('calendar', recording.date ?? '')}<span data-edit-person="${escapeHtml(recording.id)}">${escapeHtml(recording.person || T.patientFallback)}</span>${duration}<span class="session-status ${statusClass}" data-session-status>${escapeHtml(status)}</span></p>
  </header>
  <article class="document-panel">
    <div class="document-bar">
      <div class="document-tabs" role="tablist">${tabButton('transcript', T.tabTranscript)}${tabButton('summary', T.tabSummary)}</div>
      ${menu}
    </div>
    ${picker}
    <div class="document-toolbar"><span class="document-toolbar-label">${escapeHtml(toolbarLabel)}</span>${actions}</div>
    <div class="document-content" data-document-panel>${documentArea(state, recording, tab)}</div>
  </article>
</section>`;
}

function sessionSettings(state) {
  const chosenTemplate = state.recording.documentationTemplateId;
  const templates = state.documentationTemplates
    .filter(isRecord)
    .map((template) => {
      const selected = chosenTemplate !== null && Number(template.id) === Number(chosenTemplate) ? ' selected' : '';
      return `<option value="${escapeHtml(template.id)}"${selected}>${escapeHtml(template.name)}</option>`;
    })
    .join('');
  const salutation = state.captureSalutation ?? '';
  const salutations = T.salutations
    .map((value) => `<option value="${escapeHtml(value)}"${value === salutation ? ' selected' : ''}>${escapeHtml(value)}</option>`)
    .join('');
  return `<div class="session-settings" data-session-settings>
  <label class="field"><span>${escapeHtml(T.templateLabel)}</span><select id="session-template" data-session-template><option value="">${escapeHtml(T.noTemplate)}</option>${templates}</select></label>
  <label class="field"><span>${escapeHtml(T.salutationLabel)}</span><select id="session-salutation" data-session-salutation><option value="">${escapeHtml(T.salutationNone)}</option>${salutations}</select></label>
  <p class="field-hint">${escapeHtml(T.templateHint)}</p>
</div>`;
}

function recordingPanel(state) {
  const recording = state.recording;
  const bars = Array.from({ length: BAR_COUNT }, () => '<span class="level-bar" data-level-bar></span>').join('');
  return `<div class="recording-panel" data-recording-panel>
  <p class="recording-clock" data-recording-clock aria-live="off">${escapeHtml(durationText(recording.seconds))}</p>
  <div class="level-wave" role="img" aria-label="${escapeHtml(T.levelLabel)}" data-level-wave>${bars}</div>
  ${
    recording.stopping
      ? `<p class="recording-line" role="status" data-recording-preparing>${escapeHtml(RESCUE_TEXTS.preparing)}</p>`
      : `<p class="recording-line">${escapeHtml(recording.videoSession ? T.sessionRunning : T.recordingRunning)}</p>`
  }
  <div class="button-row">
    ${recording.stopping ? '' : `<button type="button" class="primary-button" data-action="stop-recording">${escapeHtml(T.stop)}</button>`}
    <button type="button" class="quiet-button" data-action="cancel-recording">${escapeHtml(T.discard)}</button>
  </div>
  <p class="local-note"><strong>${escapeHtml(T.localSaved)}</strong> ${escapeHtml(T.localSavedNote)}</p>
</div>`;
}

function pendingPanel(state) {
  const rows = state.pendingUploads
    .map(
      (file, index) =>
        `<li class="pending-file" data-pending-file="${index}">
  <span class="pending-name">${escapeHtml(file.name)}</span><span class="pending-size">${escapeHtml(sizeText(file.size))}</span>${isUnstoredRecording(file) ? `<span class="pending-unstored" data-pending-unstored>${escapeHtml(T.pendingNotStored)}</span>` : ''}
  <button type="button" class="icon-button" data-remove-upload="${index}" aria-label="${escapeHtml(T.removeFile)}"
    title="${escapeHtml(T.removeFile)}">${icon('trash')}</button>
</li>`,
    )
    .join('');
  return `<ul class="pending-files" data-pending-files>${rows}</ul>
${sessionSettings(state)}
<div class="button-row">
  <button type="button" class="quiet-button" data-action="clear-uploads">${escapeHtml(T.discard)}</button>
  <button type="button" class="primary-button" data-action="process-uploads">${escapeHtml(T.startProcessing)}</button>
</div>`;
}

function choicePanel(state) {
  const open = Boolean(state.advancedSettings);
  return `<p class="capture-note">${escapeHtml(T.qualityNote)}</p>
<div class="capture-cards">
  <section class="capture-card"><h2>${escapeHtml(T.uploadCard)}</h2><p>${escapeHtml(T.uploadCardNote)}</p>
    <div class="dropzone" data-dropzone="upload"><button type="button" class="dropzone-button" data-action="choose-audio"><strong>${escapeHtml(T.dropzone)}</strong><span>${escapeHtml(T.dropzoneFormats)}</span></button>
    <input type="file" id="audio-file-input" data-audio-input accept="audio/*,video/*,.mkv,.amr" multiple hidden></div>
  </section>
  <section class="capture-card"><h2>${escapeHtml(T.recordCard)}</h2><p>${escapeHtml(T.recordCardNote)}</p>
    <div class="button-row">
      <button type="button" class="primary-button" data-action="record-audio">${escapeHtml(T.recordMicrophone)}</button>
      <button type="button" class="quiet-button" data-action="record-video">${escapeHtml(T.recordSession)}</button>
    </div>
    <p class="capture-note">${escapeHtml(T.sessionNote)}</p>
  </section>
</div>
<section class="advanced-settings">
  <button type="button" class="disclosure" data-action="toggle-advanced-settings" aria-expanded="${escapeHtml(open)}"><strong>${escapeHtml(T.advanced)}</strong><span>${escapeHtml(T.advancedNote)}</span></button>
  ${open ? sessionSettings(state) : ''}
</section>`;
}

export function captureViewMarkup(state) {
  const recording = state.recording;
  const pending = state.pendingUploads.length > 0;
  const title = recording.active ? T.titleRecording : pending ? T.titlePending : T.titleChoice;
  const note = recording.error
    ? `<p class="error-note" role="alert" data-capture-error>${escapeHtml(recording.error)}</p>`
    : `<p class="capture-subtitle">${escapeHtml(recording.active ? T.noteRecording : T.noteIdle)}</p>`;
  const body = recording.active ? recordingPanel(state) : pending ? pendingPanel(state) : choicePanel(state);
  return `<section class="capture-view" data-capture-view>
  <header class="capture-head"><p class="kicker">${escapeHtml(T.kicker)}</p><h1>${escapeHtml(title)}</h1>${note}</header>
  ${body}
</section>`;
}

// Above the recordings list, where the therapist looks first: the recordings that wait for
// processing, with the way to them, and a recovery while it runs (a long session's export takes
// minutes, and the lock waits for it).
export function recoveryRunningMarkup(state) {
  return (state.recoveringRecordings ?? [])
    .map((stamp) => `<p class="waiting-recovery" role="status" data-recovery-running>${escapeHtml(RECOVERY_TEXTS.running(stamp))}</p>`)
    .join('');
}

export function waitingNoticeMarkup(state) {
  const running = recoveryRunningMarkup(state);
  const count = Array.isArray(state.pendingUploads) ? state.pendingUploads.length : 0;
  const onScreen = state.view === 'workspace' && mainViewName(state) === 'capture' && !state.recording.active;
  const waiting =
    count > 0 && !onScreen
      ? `<div class="waiting-notice" data-waiting-recordings><span>${escapeHtml(count === 1 ? T.waitingOne : T.waitingMany(count))}</span><button type="button" class="quiet-button" data-action="open-waiting">${escapeHtml(T.openWaiting)}</button></div>`
      : '';
  return running + waiting;
}

// Something waits or is being brought back: the start screen shows it rather than the welcome.
export function somethingWaits(state) {
  return (Array.isArray(state.pendingUploads) && state.pendingUploads.length > 0) || (state.recoveringRecordings ?? []).length > 0;
}
