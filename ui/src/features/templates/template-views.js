// Markup of the template pages (list and editor) and of the summary template picker: pure
// functions of the page state. Every value goes through the escaper.

import { escapeHtml } from '../../core/escape.js';
import { TEMPLATE_TEXTS as T } from '../../texts/template-texts.js';
import { icon } from '../../views/icons.js';
import { FIELD_LIMITS, KIND_OF_VIEW, safeTemplateColour, templatesOf } from './template-store.js';

const ACCENT = 'var(--accent)';
const CHOOSER_DEFAULT = '#000000';

// The page frame draws the trail "Arbeitsbereich / <page title>"; with the editor open it goes
// one step further, to the template, and the page title leads back to the list.
export function templateTrail(state) {
  const kind = KIND_OF_VIEW[state.view];
  const editor = state.templateEditor;
  if (!kind || editor?.kind !== kind) return null;
  return { current: editor.isNew ? T.newTemplate : String(editor.template?.name ?? ''), titleAction: 'cancel-template' };
}

function rowMarkup(kind, template) {
  const documentation = kind === 'documentation';
  const colour = documentation ? safeTemplateColour(template.color, ACCENT) : ACCENT;
  const line = documentation
    ? String(template.prompt ?? '').trim() || T.standardPrompt
    : String(template.description ?? '').trim() || T.noDescription;
  const language = documentation
    ? `<span class="template-language">${escapeHtml(T.defaultLanguage)}${escapeHtml(template.language || 'de')}</span>`
    : '';
  const id = escapeHtml(template.id);
  const buttons =
    template.builtin === true
      ? ''
      : `<div class="template-actions">
    <button type="button" class="quiet-button" data-edit-template="${id}" data-template-kind="${kind}">${icon('edit')}${escapeHtml(T.edit)}</button>
    <button type="button" class="quiet-button danger-text" data-delete-template="${id}" data-template-kind="${kind}" aria-label="${escapeHtml(T.deleteLabel)}">${icon('trash')}${escapeHtml(T.delete)}</button>
  </div>`;
  return `<li class="template-row" data-template-row="${id}" data-template-kind="${kind}">
  <span class="template-dot" aria-hidden="true" style="background: ${escapeHtml(colour)}"></span>
  <div class="template-text"><strong class="template-name">${escapeHtml(template.name)}</strong>
    <span class="template-line">${escapeHtml(line)}</span>${language}</div>
  ${buttons}
</li>`;
}

function listPage(state, kind) {
  const rows = templatesOf(state, kind)
    .filter((template) => template && typeof template === 'object')
    .map((template) => rowMarkup(kind, template))
    .join('');
  return `<div class="template-page" data-template-list="${kind}">
  <header class="page-head"><p class="section-kicker">${escapeHtml(T.workspace)}</p><h1>${escapeHtml(T.titles[kind])}</h1>
  <p class="page-intro">${escapeHtml(T.intros[kind])}</p></header>
  <ul class="template-list">${rows}</ul>
  <button type="button" class="primary-button" data-action="create-template" data-template-kind="${kind}">${icon('plus')}${escapeHtml(T.create[kind])}</button>
</div>`;
}

function field(label, id, control, hint = '') {
  const hintMarkup = hint ? `<small class="field-hint" id="${id}-hint">${escapeHtml(hint)}</small>` : '';
  return `<div class="form-field"><label for="${id}">${escapeHtml(label)}</label>${control}${hintMarkup}</div>`;
}

function documentationFields(template) {
  const limits = FIELD_LIMITS.documentation;
  const language = template.language || 'de';
  const options = T.languages
    .map(([value, label]) => `<option value="${value}"${value === language ? ' selected' : ''}>${escapeHtml(label)}</option>`)
    .join('');
  return [
    field(T.name, 'template-name', `<input id="template-name" name="name" type="text" required maxlength="${limits.name}" autocomplete="off" spellcheck="false" value="${escapeHtml(template.name ?? '')}">`),
    field(T.color, 'template-color', `<input id="template-color" name="color" type="color" value="${escapeHtml(safeTemplateColour(template.color, CHOOSER_DEFAULT).toLowerCase())}">`),
    field(T.language, 'template-language', `<select id="template-language" name="language">${options}</select>`),
    field(
      T.documentationPrompt,
      'template-prompt',
      `<textarea id="template-prompt" name="prompt" rows="9" maxlength="${limits.prompt}" placeholder="${escapeHtml(T.documentationPromptPlaceholder)}" aria-describedby="template-prompt-hint">${escapeHtml(template.prompt ?? '')}</textarea>`,
      T.documentationPromptHint,
    ),
  ].join('');
}

function reportFields(template) {
  const limits = FIELD_LIMITS.report;
  return [
    field(T.name, 'template-name', `<input id="template-name" name="name" type="text" required maxlength="${limits.name}" autocomplete="off" spellcheck="false" value="${escapeHtml(template.name ?? '')}">`),
    field(T.description, 'template-description', `<input id="template-description" name="description" type="text" maxlength="${limits.description}" autocomplete="off" value="${escapeHtml(template.description ?? '')}">`),
    field(
      T.reportPrompt,
      'template-prompt',
      `<textarea id="template-prompt" name="prompt" rows="14" required maxlength="${limits.prompt}" placeholder="${escapeHtml(T.reportPromptHint)}" aria-describedby="template-prompt-hint">${escapeHtml(template.prompt ?? '')}</textarea>`,
      T.reportPromptHint,
    ),
  ].join('');
}

function editorPage(editor) {
  const { kind, isNew, template } = editor;
  const title = T.titles[kind];
  return `<div class="template-editor" data-template-editor="${kind}">
  <button type="button" class="quiet-button" data-action="cancel-template">${icon('back')}${escapeHtml(title)}</button>
  <p class="section-kicker">${escapeHtml(T.editorKickers[kind])}</p>
  <h1>${escapeHtml(isNew ? T.editorTitles.new : T.editorTitles.existing)}</h1>
  <p class="page-intro">${escapeHtml(T.editorIntros[kind])}</p>
  <form id="template-form" class="template-form" data-template-kind="${kind}">
    ${kind === 'documentation' ? documentationFields(template) : reportFields(template)}
    <div class="form-buttons">
      <button type="button" class="quiet-button" data-action="cancel-template">${escapeHtml(T.cancel)}</button>
      <button type="submit" class="primary-button">${escapeHtml(T.save)}</button>
    </div>
  </form>
</div>`;
}

// The content of page "templates" or "report-templates": the editor while one of that kind is open.
export function templatePageMarkup(state) {
  const kind = KIND_OF_VIEW[state.view];
  if (!kind) return '';
  const editor = state.templateEditor;
  return editor?.kind === kind ? editorPage(editor) : listPage(state, kind);
}

// The picker inside a recording's detail view: only for the shown recording, and not while it
// is being processed.
export function summaryTemplatePickerMarkup(state, recording) {
  const selection = state.summaryTemplateSelection;
  if (!selection || !recording || selection.recordingId !== recording.id || recording.status === 'PROCESSING') return '';
  const chosen = selection.templateId === null || selection.templateId === undefined ? '' : String(selection.templateId);
  const options = templatesOf(state, 'documentation')
    .filter((template) => template && typeof template === 'object')
    .map((template) => {
      const value = String(template.id);
      return `<option value="${escapeHtml(value)}"${value === chosen ? ' selected' : ''}>${escapeHtml(template.name)}</option>`;
    })
    .join('');
  const P = T.picker;
  return `<section class="summary-template-picker" data-summary-template-picker="${escapeHtml(recording.id)}">
  <h2>${escapeHtml(P.heading)}</h2>
  <p>${escapeHtml(P.intro)}</p>
  <label for="summary-template-choice">${escapeHtml(P.label)}</label>
  <select id="summary-template-choice" data-summary-template><option value="">${escapeHtml(P.standard)}</option>${options}</select>
  <p class="field-hint">${escapeHtml(P.note)}</p>
  <div class="form-buttons">
    <button type="button" class="quiet-button" data-action="cancel-summary">${escapeHtml(P.cancel)}</button>
    <button type="button" class="primary-button" data-action="generate-summary">${escapeHtml(P.generate)}</button>
  </div>
</section>`;
}
