// Starts, saves and cancels the edit of a document. The stored text changes only on save.
import { findRecord, selectedRecording, selectedReport, visibleDocument, visibleRecordId } from '../core/app-state.js';
import { friendlyError } from '../errors/friendly-error.js';
import { EDITOR_TEXTS } from '../texts/editor-texts.js';
import { DOCUMENT_FIELDS, documentEditable } from './document-markup.js';
import { toggleLinePrefix, toggleWrap } from './markdown-commands.js';
import { showFailure } from '../core/notice.js';

export function getDocumentRecord(state, documentName) {
  if (documentName === 'report') return selectedReport(state);
  if (documentName === 'transcript' || documentName === 'summary') return selectedRecording(state);
  return null;
}

// The state side of the three actions; answers whether anything happened.
export function performEditAction(state, actionName, { documentName, editorText, scheduleSave }) {
  const name = actionName === 'edit-document' ? documentName : state.editingDocument;
  const record = getDocumentRecord(state, name);
  if (!documentEditable(record, name)) return false;
  if (actionName === 'edit-document') {
    state.editingDocument = name;
    state.editingDocumentId = record.id;
    state.editDraft = record[DOCUMENT_FIELDS[name]] ?? '';
    return true;
  }
  if (actionName === 'save-edit-document') {
    if (record.id !== state.editingDocumentId) return false;
    record[DOCUMENT_FIELDS[name]] = editorText ?? state.editDraft ?? '';
    if (name === 'transcript') record.sentences = [];
    // The notice waits for the store call (the controller's saveNow).
    scheduleSave();
  } else {
    state.toast = EDITOR_TEXTS.discarded;
  }
  state.editingDocument = null;
  state.editingDocumentId = null;
  state.editDraft = null;
  return true;
}

// An edit whose document left the screen (another tab, another entry, a shortcut, a running job)
// is saved as the lock saves it, and the caller's notice says so once the store answered (see
// `announceSave`): typed text is never dropped without a word. Escape stays the way to discard.
// Answers whether anything was written.
export function saveStaleEdit(state) {
  const name = state.editingDocument;
  if (!name) return false;
  if (name === visibleDocument(state) && state.editingDocumentId === visibleRecordId(state)) return false;
  return storeOpenEdit(state);
}

// A job is about to write the entry's documents: an edit open on it is stored now and closed, so
// that the job's text is what the entry then shows and keeps. Left open, the older draft would
// come back over that text with the edit's next save (another entry opened, the lock, the close).
// Answers whether anything was written; the caller's notice follows the store (`announceSave`).
export function saveEditBeforeJob(state, entry) {
  const name = state.editingDocument;
  if (!name || name === 'report' || !entry || state.editingDocumentId !== entry.id) return false;
  return storeOpenEdit(state);
}

function storeOpenEdit(state) {
  const name = state.editingDocument;
  const record = findRecord(name === 'report' ? state.reports : state.recordings, state.editingDocumentId);
  const field = DOCUMENT_FIELDS[name];
  const draft = state.editDraft;
  const changed = Boolean(record && field && typeof draft === 'string' && draft !== (record[field] ?? ''));
  if (changed) {
    record[field] = draft;
    if (name === 'transcript') record.sentences = [];
  }
  state.editingDocument = null;
  state.editingDocumentId = null;
  state.editDraft = null;
  return changed;
}

// The notice of an edit's save follows the store call's answer, never the click.
export function announceSave(state, { saveNow, render }) {
  return saveNow()
    .then(
      () => {
        state.toast = EDITOR_TEXTS.saved;
      },
      (error) => {
        showFailure(state, EDITOR_TEXTS.saveFailed(friendlyError(error)));
      },
    )
    .finally(render);
}

const EDIT_ACTIONS = new Set(['edit-document', 'save-edit-document', 'cancel-edit-document']);

// saveNow(): stores the workspace and settles when the back end has answered.
export function installEditController({ document, hub, state, render, scheduleSave, saveNow, frames = globalThis }) {
  const editor = () => document.querySelector('[data-document-editor]');

  function run(actionName, button) {
    const done = performEditAction(state, actionName, {
      documentName: button?.dataset.document,
      editorText: editor()?.value,
      scheduleSave,
    });
    if (!done) return;
    render();
    if (actionName === 'save-edit-document') announceSave(state, { saveNow, render });
    if (actionName === 'edit-document') {
      frames.requestAnimationFrame(() => {
        const field = editor();
        if (!field) return;
        field.focus();
        field.setSelectionRange(field.value.length, field.value.length);
      });
    }
  }

  hub.on('click', (event) => {
    const button = event.target?.closest?.('[data-action]');
    const actionName = button?.dataset.action;
    if (!EDIT_ACTIONS.has(actionName)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    event.stopPropagation();
    run(actionName, button);
  }, { capture: true, slot: 'editor' });

  hub.on('input', (event) => {
    if (event.target?.matches?.('[data-document-editor]')) state.editDraft = event.target.value;
  }, { slot: 'editor' });

  // Escape and Ctrl+S belong to the open edit and go no further: an open menu stays open.
  hub.on('keydown', (event) => {
    if (!state.editingDocument) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopImmediatePropagation();
      run('cancel-edit-document');
    } else if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 's') {
      event.preventDefault();
      event.stopImmediatePropagation();
      run('save-edit-document');
    }
  }, { capture: true, slot: 'editor' });

  return { save: () => run('save-edit-document') };
}

function applyChange(field, change) {
  field.value = change.value;
  field.setSelectionRange(change.start, change.end);
  field.dispatchEvent(new Event('input', { bubbles: true }));
  field.focus();
}

export function applyMarkdownCommand(field, command) {
  const { value, selectionStart: start, selectionEnd: end } = field;
  if (command === 'bold') applyChange(field, toggleWrap(value, start, end, '**'));
  else if (command === 'italic') applyChange(field, toggleWrap(value, start, end, '*'));
  else if (command === 'heading') applyChange(field, toggleLinePrefix(value, start, '# '));
  else if (command === 'bullet') applyChange(field, toggleLinePrefix(value, start, '- '));
}

export function installMarkdownToolbar({ hub }) {
  const editorSlot = { slot: 'editor' };
  hub.on('mousedown', (event) => {
    if (event.target?.closest?.('[data-md-command]')) event.preventDefault();
  }, editorSlot);
  hub.on('click', (event) => {
    const button = event.target?.closest?.('[data-md-command]');
    const field = button?.closest('[data-editor-frame]')?.querySelector('[data-document-editor]');
    if (field) applyMarkdownCommand(field, button.dataset.mdCommand);
  }, editorSlot);
  hub.on('keydown', (event) => {
    if (!event.target?.matches?.('[data-document-editor]') || !(event.ctrlKey || event.metaKey)) return;
    const key = event.key.toLowerCase();
    if (key !== 'b' && key !== 'i') return;
    event.preventDefault();
    applyMarkdownCommand(event.target, key === 'b' ? 'bold' : 'italic');
  }, editorSlot);
}
