// Markup of a document's action bar and body, editing or not.
import { escapeHtml } from '../core/escape.js';
import { markdownToHtml } from '../errors/markdown.js';
import { DOCUMENT_LABELS, EDITOR_TEXTS, MARKDOWN_COMMANDS } from '../texts/editor-texts.js';
import { icon } from '../views/icons.js';

export const DOCUMENT_FIELDS = { transcript: 'transcript', summary: 'summary', report: 'content' };

export function isEditing(state, documentName) {
  return state.editingDocument === documentName;
}

// A finished record's documents may be edited, and the transcript of an entry whose
// documentation alone failed: that transcript is whole, and the documentation's retry reads it.
export function documentEditable(record, documentName) {
  if (!record) return false;
  if (record.status === 'COMPLETED') return true;
  return (
    documentName === 'transcript' &&
    record.status === 'FAILED' &&
    record.processingStage === 'summary' &&
    String(record.transcript ?? '').trim() !== ''
  );
}

// record: the document's record, when the edit button is to be offered only where it works.
export function documentActionBar(state, documentName, record = undefined) {
  const label = DOCUMENT_LABELS[documentName];
  if (isEditing(state, documentName)) {
    return `<div class="document-actions" data-document-actions="${escapeHtml(documentName)}">
  <button type="button" class="quiet-button" data-action="cancel-edit-document">${escapeHtml(EDITOR_TEXTS.cancel)}</button>
  <button type="button" class="primary-button" data-action="save-edit-document">${escapeHtml(EDITOR_TEXTS.save)}</button>
</div>`;
  }
  const editable = record === undefined || documentEditable(record, documentName);
  const word =
    documentName === 'transcript'
      ? ''
      : `<button type="button" class="icon-button" data-action="download-${escapeHtml(documentName)}" aria-label="${escapeHtml(EDITOR_TEXTS.word)}" title="${escapeHtml(EDITOR_TEXTS.word)}">${icon('word')}</button>`;
  return `<div class="document-actions" data-document-actions="${escapeHtml(documentName)}">
  <button type="button" class="icon-button" data-action="copy-${escapeHtml(documentName)}" aria-label="${escapeHtml(EDITOR_TEXTS.copyLabel(label))}" title="${escapeHtml(EDITOR_TEXTS.copyTitle)}">${icon('copy')}</button>
  ${word}
  ${editable ? `<button type="button" class="icon-button" data-action="edit-document" data-document="${escapeHtml(documentName)}" aria-label="${escapeHtml(EDITOR_TEXTS.editLabel(label))}" title="${escapeHtml(EDITOR_TEXTS.editTitle)}">${icon('edit')}</button>` : ''}
</div>`;
}

function toolbar() {
  const buttons = MARKDOWN_COMMANDS.map(
    ({ command, label, title }) =>
      `<button type="button" class="md-button" data-md-command="${command}" title="${escapeHtml(title)}">${escapeHtml(label)}</button>`,
  ).join('');
  return `<div class="markdown-toolbar" role="toolbar" aria-label="${escapeHtml(EDITOR_TEXTS.toolbarLabel)}">${buttons}<span class="markdown-hint">${escapeHtml(EDITOR_TEXTS.toolbarHint)}</span></div>`;
}

// paragraphs(record): markup of the document when it is not edited and is not markdown.
export function documentBody(state, documentName, record, plainMarkup = null) {
  const text = record?.[DOCUMENT_FIELDS[documentName]];
  if (isEditing(state, documentName)) {
    const draft = state.editDraft ?? text ?? '';
    const label = DOCUMENT_LABELS[documentName];
    return `<div class="editor-frame" data-editor-frame>
  <div class="editor-status"><span class="editor-badge">${escapeHtml(EDITOR_TEXTS.draft)}</span><span>${escapeHtml(EDITOR_TEXTS.draftNote)}</span></div>
  ${documentName === 'transcript' ? '' : toolbar()}
  <textarea class="document-editor" data-document-editor="${escapeHtml(documentName)}" aria-label="${escapeHtml(EDITOR_TEXTS.editLabel(label))}" spellcheck="true">${escapeHtml(draft)}</textarea>
</div>`;
  }
  return plainMarkup ?? markdownToHtml(text ?? '');
}
