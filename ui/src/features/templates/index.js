// Documentation and report template pages, and the summary template picker's markup (the
// recording detail view draws it and handles its buttons).
import { friendlyError } from '../../errors/friendly-error.js';
import { TEMPLATE_TEXTS as T } from '../../texts/template-texts.js';
import {
  cancelTemplateEditor,
  findOwnTemplate,
  openNewTemplate,
  openTemplateEdit,
  removeTemplate,
  saveTemplate,
  unsavedTemplateDraft,
  updateWorkingCopy,
} from './template-store.js';
import { templatePageMarkup, templateTrail } from './template-views.js';
import { showFailure } from '../../core/notice.js';

const FORM_FIELDS = {
  'template-name': 'name',
  'template-color': 'color',
  'template-language': 'language',
  'template-description': 'description',
  'template-prompt': 'prompt',
};

function formValues(form) {
  const values = {};
  for (const [id, field] of Object.entries(FORM_FIELDS)) {
    const control = form.querySelector(`#${id}`);
    if (control) values[field] = control.value;
  }
  return values;
}

// Notices about a stored change wait for the store call; the change itself stays in the state,
// so the list shows what was typed and the saver's retry carries it.
async function announceSave(saveNow, state, render, success, failure) {
  try {
    await saveNow();
    state.toast = success;
  } catch (error) {
    showFailure(state, failure(friendlyError(error)));
  }
  render();
}

// One editor is open at a time: opening another template first asks before an unsaved draft of
// the open one goes (it may be of the other kind, on the other page, out of sight).
async function mayLetDraftGo(state, confirmLocal) {
  const draft = unsavedTemplateDraft(state);
  if (!draft) return true;
  const { question, confirmLabel } = T.dropDraft;
  return confirmLocal(question(draft.kind, draft.template.name, draft.isNew), { confirmLabel });
}

function bindTemplatePages({ each, action, state, render, saveNow, window, confirmLocal }) {
  action('create-template', async (element) => {
    if (!(await mayLetDraftGo(state, confirmLocal))) return;
    if (openNewTemplate(state, element.dataset.templateKind)) render();
  });
  action('cancel-template', () => {
    if (!state.templateEditor) return;
    cancelTemplateEditor(state);
    render();
  });
  each('[data-edit-template]', async (element) => {
    const { templateKind, editTemplate } = element.dataset;
    if (!findOwnTemplate(state, templateKind, editTemplate) || !(await mayLetDraftGo(state, confirmLocal))) return;
    if (openTemplateEdit(state, templateKind, editTemplate)) render();
  });
  // The working copy follows every keystroke and choice, so it survives renders and navigation.
  for (const type of ['input', 'change']) {
    each('#template-form input, #template-form select, #template-form textarea', (element) => {
      updateWorkingCopy(state, FORM_FIELDS[element.id], element.value);
    }, type);
  }
  each('#template-form', (form, event) => {
    event.preventDefault();
    const outcome = saveTemplate(state, formValues(form), Date.now());
    if (outcome === 'name') {
      form.querySelector('#template-name')?.focus();
    } else if (outcome === 'source') {
      window.alert(T.sourceTextMissing);
      form.querySelector('#template-prompt')?.focus();
    } else if (outcome === 'gone') {
      window.alert(T.templateGone);
    } else if (outcome === 'saved') {
      render();
      announceSave(saveNow, state, render, T.saved, T.saveFailed);
    }
  }, 'submit');
}

// Deleting runs before every other click handling and ends it: the dialog is the only answer.
async function deleteOnClick(event, { state, render, saveNow, confirmLocal }) {
  const button = event.target instanceof Element ? event.target.closest('[data-delete-template]') : null;
  if (!button) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  const kind = button.dataset.templateKind;
  const id = button.dataset.deleteTemplate;
  const template = findOwnTemplate(state, kind, id);
  if (!template) return;
  if (!(await confirmLocal(T.deleteQuestion(template.name)))) return;
  if (!removeTemplate(state, kind, id)) return;
  render();
  await announceSave(saveNow, state, render, T.deleted, T.deleteFailed);
}

export default {
  name: 'templates',
  texts: T,
  views: [
    { region: 'page', name: 'templates', draw: templatePageMarkup, trail: templateTrail },
    { region: 'page', name: 'report-templates', draw: templatePageMarkup, trail: templateTrail },
  ],
  binders: [bindTemplatePages],
  handlers: [{ type: 'click', slot: 'page', capture: true, handle: deleteOnClick }],
  protectedFields: ['#template-name', '#template-description', '#template-prompt'],
};
