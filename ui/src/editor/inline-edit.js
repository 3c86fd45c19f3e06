// In-place editing of a recording's title and salutation.
import { findRecord } from '../core/app-state.js';
import { EDITOR_TEXTS } from '../texts/editor-texts.js';
import { idFromAttribute } from '../navigation/navigation-actions.js';

const FIELDS = [
  { selector: '[data-edit-session-title]', attribute: 'editSessionTitle', field: 'title', fallback: EDITOR_TEXTS.untitled },
  { selector: '[data-edit-person]', attribute: 'editPerson', field: 'person', fallback: EDITOR_TEXTS.personFallback },
];

export function commitInlineText(state, kind, idText, text) {
  const editable = FIELDS.find((entry) => entry.field === kind);
  const id = idFromAttribute(state.recordings, idText);
  const recording = id === null ? null : findRecord(state.recordings, id);
  if (!editable || !recording) return false;
  const trimmed = String(text ?? '').trim();
  recording[editable.field] = trimmed || editable.fallback;
  return true;
}

export function installInlineEditing({ document, hub, state, render, scheduleSave }) {
  const target = (event) => {
    for (const editable of FIELDS) {
      const element = event.target?.closest?.(editable.selector);
      if (element) return { element, editable };
    }
    return null;
  };

  function commit(element, editable) {
    if (element.dataset.inlineEditing !== 'true') return;
    delete element.dataset.inlineEditing;
    element.removeAttribute('contenteditable');
    element.classList.remove('is-inline-editing');
    const done = commitInlineText(state, editable.field, element.dataset[editable.attribute], element.textContent);
    if (!done) return;
    document.getSelection?.()?.removeAllRanges();
    scheduleSave();
    render();
  }

  hub.on('click', (event) => {
    const hit = target(event);
    if (!hit) return;
    event.stopPropagation();
    const { element } = hit;
    if (element.dataset.inlineEditing === 'true') return;
    element.dataset.inlineEditing = 'true';
    element.setAttribute('contenteditable', 'true');
    element.classList.add('is-inline-editing');
    element.focus();
    const range = document.createRange();
    range.selectNodeContents(element);
    range.collapse(false);
    const selection = document.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }, { capture: true, slot: 'editor' });

  hub.on('keydown', (event) => {
    const hit = target(event);
    if (!hit || event.key !== 'Enter' || hit.element.dataset.inlineEditing !== 'true') return;
    event.preventDefault();
    commit(hit.element, hit.editable);
  }, { capture: true, slot: 'editor' });

  hub.on('focusout', (event) => {
    const hit = target(event);
    if (hit) commit(hit.element, hit.editable);
  }, { capture: true, slot: 'editor' });

  // The lock keeps what is typed in an open field, as leaving the field would.
  function commitOpen() {
    for (const editable of FIELDS) {
      for (const element of document.querySelectorAll(`${editable.selector}[data-inline-editing="true"]`)) commit(element, editable);
    }
  }

  return { commitOpen };
}
