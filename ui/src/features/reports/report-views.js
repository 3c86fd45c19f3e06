// Pure markup of the reports workspace: the composer, the preview of one report with its
// progress steps, and the report entries of the sidebar. Every value from a record or a file
// name passes through the escaper.
import { escapeHtml } from '../../core/escape.js';
import { REPORT_TEXTS } from '../../texts/report-texts.js';
import { icon } from '../../views/icons.js';
import { documentActionBar, documentBody } from '../../editor/document-markup.js';
import { composerReady, composerSteps, templateById } from './composer.js';
import { choiceMark } from '../../views/choice-mark.js';

const { composer: C, preview: P, list: L, stages } = REPORT_TEXTS;

const CALENDAR =
  '<svg class="icon" aria-hidden="true" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"><rect x="4" y="5" width="16" height="15" rx="2"/><path d="M4 10h16M8 3v4M16 3v4"/></svg>';

// Progress of one report: whether the model is writing, the title of the source step and the
// stage text to show.
// A report whose engine job waits behind another one is "queued": it claims no step as running.
export function reportProgress(entry) {
  const creatingReport = entry?.lifecycle === 'generating-report';
  const queued = entry?.lifecycle === 'queued';
  const audio = entry?.source === 'audio';
  let stage = typeof entry?.stage === 'string' ? entry.stage : '';
  if (!stage) {
    if (creatingReport) stage = stages.creating;
    else if (queued) stage = stages.queued;
    else if (audio) stage = stages.transcribing;
    else if (entry?.lifecycle === 'extracting-source') stage = stages.extracting;
    else stage = stages.preparing;
  }
  return { creatingReport, sourceLabel: audio ? REPORT_TEXTS.sourceLabelAudio : REPORT_TEXTS.sourceLabelFiles, stage };
}

function progressStep(mark, title, note, status) {
  return `<li class="processing-step is-${status}" data-report-step="${status}"><span class="step-mark">${mark}</span><span><strong>${escapeHtml(title)}</strong><span class="step-note">${escapeHtml(note)}</span></span></li>`;
}

// The two step items of a report in progress, as the processing popup lists them.
export function reportStepItems(entry) {
  const { creatingReport, sourceLabel, stage } = reportProgress(entry);
  // Documents are read before the report's engine job is queued; a dictation waits in the queue
  // to be transcribed.
  const queued = entry?.lifecycle === 'queued';
  const sourceRead = creatingReport || (queued && entry?.source !== 'audio');
  const first = sourceRead
    ? progressStep(icon('check'), sourceLabel, P.stepDone, 'complete')
    : progressStep('1', sourceLabel, stage, queued ? 'waiting' : 'current');
  let second = progressStep('2', P.stepCreate, P.stepCreateWaiting, 'waiting');
  if (creatingReport) second = progressStep('2', P.stepCreate, stage, 'current');
  else if (sourceRead) second = progressStep('2', P.stepCreate, stage, 'waiting');
  return first + second;
}

export function reportProgressSteps(entry) {
  return `<ol class="processing-steps report-steps" aria-label="${escapeHtml(P.stepsLabel)}">${reportStepItems(entry)}</ol>`;
}

function select(id, label, options, chosen, data) {
  const items = options
    .map(([text, value]) => `<option value="${escapeHtml(value)}"${value === chosen ? ' selected' : ''}>${escapeHtml(text)}</option>`)
    .join('');
  return `<label class="field" for="${id}"><span>${escapeHtml(label)}</span><select id="${id}" data-report-field="${data}">${items}</select></label>`;
}

function settings(report) {
  const methods = C.methods.map((text) => [text, text]);
  // A reset composer holds the bare "VT", shown as the first method.
  const method = report.method === 'VT' ? C.methods[0] : report.method;
  return `<div class="report-settings" data-report-settings>
  ${select('report-patient', C.patientLabel, C.patients, report.patient, 'patient')}
  ${select('report-method', C.methodLabel, methods, method, 'method')}
  ${select('report-focus', C.focusLabel, C.focuses.map((text) => [text, text]), report.focus, 'focus')}
</div>`;
}

function dropzone(zone, action, title, note, accept, multiple) {
  return `<div class="dropzone" data-dropzone="${zone}">
  <button type="button" class="dropzone-button" data-action="${action}">${icon('plus')}<span><strong>${escapeHtml(title)}</strong><span>${escapeHtml(note)}</span></span></button>
  <input type="file" hidden data-file-input="${zone}" accept="${escapeHtml(accept)}"${multiple ? ' multiple' : ''}>
</div>`;
}

function documentsPanel(report) {
  const list = report.files.length
    ? `<ul class="report-files" data-report-files>${report.files
        .map(
          (file, index) =>
            `<li data-report-file="${index}">${icon('file')}<span class="file-name">${escapeHtml(file?.name)}</span><button type="button" class="quiet-button" data-action="remove-doc" data-index="${index}">${escapeHtml(C.remove)}</button></li>`,
        )
        .join('')}</ul>`
    : `<p class="muted" data-report-files-empty>${escapeHtml(C.noDocuments)}</p>`;
  return `<p class="guide">${escapeHtml(C.documentsGuide)}</p>
  ${dropzone('docs', 'choose-docs', C.documentsDrop, C.documentsDropNote, '.docx,.pdf', true)}
  ${list}`;
}

function audioPanel(report) {
  const chosen = report.audio
    ? `<p class="chosen-audio" data-report-audio>${icon('check')}<span class="file-name">${escapeHtml(report.audio.name)}</span></p>`
    : `<p class="muted" data-report-audio-empty>${escapeHtml(C.noAudio)}</p>`;
  return `<p class="guide">${escapeHtml(C.audioGuide)}</p>
  ${dropzone('report-audio', 'choose-report-audio', C.audioDrop, C.audioDropNote, 'audio/*,video/*', false)}
  <button type="button" class="secondary-button" data-action="record-report">${icon('record')}${escapeHtml(C.recordAudio)}</button>
  ${chosen}`;
}

function sourceCards(report) {
  const card = (source, title, note, panel) => {
    const active = report.source === source;
    return `<div class="source-card${active ? ' is-active' : ''}" data-source-card="${source}">
  <button type="button" class="source-card-head" data-source="${source}" aria-pressed="${active}"><strong>${escapeHtml(title)}</strong><span>${escapeHtml(note)}</span></button>
  ${active ? panel(report) : ''}
</div>`;
  };
  return `<section class="report-source"><h2>${escapeHtml(C.sourceHeading)}</h2><p>${escapeHtml(C.sourceIntro)}</p>
  <div class="source-cards">${card('files', C.documentsCard, C.documentsCardNote, documentsPanel)}${card('audio', C.audioCard, C.audioCardNote, audioPanel)}</div>
</section>`;
}

export function composerMarkup(state) {
  const report = state.report;
  const template = templateById(state.reportTemplates, report.template);
  // A chosen template that was deleted meanwhile is no choice: its step is open again.
  const chosen = template ? report : { ...report, template: '' };
  const steps = composerSteps(chosen)
    .map((status, index) => `<li class="composer-step is-${status}" data-composer-step="${status}"><span class="step-mark">${status === 'done' ? icon('check') : index + 1}</span>${escapeHtml(C.steps[index])}</li>`)
    .join('');
  const templates = (Array.isArray(state.reportTemplates) ? state.reportTemplates : [])
    .filter((item) => item && typeof item.name === 'string' && item.id !== undefined && item.id !== null)
    .map((item) => `<option value="${escapeHtml(String(item.id))}"${template === item ? ' selected' : ''}>${escapeHtml(item.name)}</option>`)
    .join('');
  const placeholder = `<option value="" disabled${template ? '' : ' selected'}>${escapeHtml(C.templatePlaceholder)}</option>`;
  const description = template?.description ? template.description : C.templateHint;
  const ready = composerReady(chosen);
  const rest = template
    ? `${settings(report)}${sourceCards(report)}
  <div class="report-submit">
    <p><strong>${escapeHtml(C.draftLead)}</strong> ${escapeHtml(C.draftText)}</p>
    <p class="muted" data-report-readiness>${escapeHtml(ready ? C.ready : C.notReady)}</p>
    <button type="button" class="primary-button" data-action="generate-report"${ready && !report.generating ? '' : ' disabled'}>${escapeHtml(report.generating ? C.generating : C.generate)}</button>
  </div>`
    : `<p class="muted" data-report-hint>${escapeHtml(C.chooseTemplateFirst)}</p>`;
  return `<section class="report-composer" data-report-composer>
  <header class="view-heading"><p class="section-kicker">${escapeHtml(C.kicker)}</p><h1>${escapeHtml(C.title)}</h1><p>${escapeHtml(C.intro)}</p></header>
  <ol class="composer-steps">${steps}</ol>
  <label class="field" for="report-template"><span>${escapeHtml(C.templateLabel)}</span><select id="report-template" data-report-field="template">${placeholder}${templates}</select></label>
  <p class="muted" data-template-description>${escapeHtml(description)}</p>
  ${rest}
</section>`;
}

function statusMark(entry) {
  if (entry.status === 'COMPLETED') return `<span class="status-pill is-completed" data-report-status>${escapeHtml(P.completed)}</span>`;
  if (entry.status === 'FAILED') return `<span class="status-note is-failed" data-report-status>${escapeHtml(P.failed)}</span>`;
  const text = entry.status === 'CANCELED' ? P.canceled : P.processing;
  return `<span class="status-note is-processing" data-report-status>${escapeHtml(text)}</span>`;
}

// sourcesAtHand: this page still holds the sources the entry was made from, so that its retry
// needs nothing more.
function previewBody(state, entry, sourcesAtHand) {
  if (entry.status === 'COMPLETED') {
    return `<article class="document-panel">
    <div class="document-bar">${documentActionBar(state, 'report')}</div>
    <div class="report-document" data-document-panel>${documentBody(state, 'report', entry)}</div>
  </article>`;
  }
  if (entry.status === 'FAILED' || entry.status === 'CANCELED') {
    const title = entry.status === 'CANCELED' ? P.canceledTitle : P.failedTitle;
    const message = (entry.error ? entry.error : P.failedFallback) + (sourcesAtHand ? P.sourcesKept : P.sourcesAgain);
    return `<div class="failure-block" role="alert" data-report-failure="${escapeHtml(entry.status)}">
    <h2>${escapeHtml(title)}</h2>
    <p data-report-error>${escapeHtml(message)}</p>
    <div class="failure-actions">
      <button type="button" class="primary-button" data-action="retry-report">${escapeHtml(P.retry)}</button>
      <button type="button" class="quiet-button" data-action="new-report">${escapeHtml(P.change)}</button>
    </div>
  </div>`;
  }
  const { stage } = reportProgress(entry);
  return `<div class="report-progress" data-report-progress>
    <p><strong data-report-stage>${escapeHtml(stage)}</strong></p>
    <p class="muted">${escapeHtml(P.runsLocally)}</p>
    ${reportProgressSteps(entry)}
    <button type="button" class="danger-button" data-action="cancel-report">${escapeHtml(P.cancel)}</button>
    <p class="muted">${escapeHtml(P.cancelNote)}</p>
  </div>`;
}

export function previewMarkup(state, entry, sourcesAtHand = false) {
  return `<section class="report-preview" data-report-preview="${escapeHtml(entry.id)}">
  <header class="detail-header">
    <button type="button" class="quiet-button" data-action="new-report">${icon('plus')}${escapeHtml(P.newReport)}</button>
    <p class="section-kicker">${escapeHtml(entry.template)}</p>
    <h1 class="session-title">${escapeHtml(entry.title)}</h1>
    <p class="session-meta"><span>${CALENDAR}${escapeHtml(entry.date)}</span>${statusMark(entry)}</p>
  </header>
  ${previewBody(state, entry, sourcesAtHand)}
</section>`;
}

export function reportsViewMarkup(state, entry, sourcesAtHand = false) {
  return entry ? previewMarkup(state, entry, sourcesAtHand) : composerMarkup(state);
}

const LIST_STATES = {
  PROCESSING: [P.processing, 'is-processing'],
  FAILED: [P.failed, 'is-failed'],
  CANCELED: [P.canceled, 'is-processing'],
};

// One report in the sidebar list: title, date, source and, outside selection mode, its state.
export function reportEntryContent(entry, selecting, chosen = false) {
  const title = entry.title || entry.template || L.fallbackTitle;
  const [label, style] = LIST_STATES[entry.status] ?? [P.completed, 'is-completed'];
  const state = selecting ? choiceMark(chosen) : `<span class="item-state ${style}" data-report-state="${escapeHtml(entry.status)}">${escapeHtml(label)}</span>`;
  return `<span class="item-title">${escapeHtml(title)}</span><span class="item-meta">${CALENDAR}${escapeHtml(entry.date)}</span><span class="item-meta">${escapeHtml(entry.source === 'audio' ? L.sourceAudio : L.sourceFiles)}</span>${state}`;
}

// The list's label stands above its first entry.
export function reportEntryMarkup(entry, { active, chosen, selecting }, first = false) {
  const label = first ? `<p class="sidebar-label" data-report-list-label>${escapeHtml(L.label)}</p>` : '';
  const choose = selecting
    ? ` data-select-report="${escapeHtml(entry.id)}" aria-pressed="${escapeHtml(Boolean(chosen))}"`
    : ` data-report="${escapeHtml(entry.id)}"`;
  const shown = active && !selecting;
  return `${label}<button type="button" class="sidebar-item${shown ? ' is-active' : ''}"${choose}>${reportEntryContent(entry, selecting, Boolean(chosen))}</button>`;
}
