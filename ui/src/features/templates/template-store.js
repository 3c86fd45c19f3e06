// The template lists and the editor's working copy: pure changes of the page state, no
// document. Ids read back from form controls arrive as text and are compared as numbers.

export const TEMPLATE_KINDS = ['documentation', 'report'];
export const VIEW_OF_KIND = { documentation: 'templates', report: 'report-templates' };
export const KIND_OF_VIEW = { templates: 'documentation', 'report-templates': 'report' };
const LIST_OF_KIND = { documentation: 'documentationTemplates', report: 'reportTemplates' };
export const SOURCE_PLACEHOLDER = '{{source_text}}';

export const FIELD_LIMITS = {
  documentation: { name: 50, prompt: 4000 },
  report: { name: 100, description: 500, prompt: 12000 },
};

export function isTemplateKind(kind) {
  return TEMPLATE_KINDS.includes(kind);
}

export function templatesOf(state, kind) {
  const list = state[LIST_OF_KIND[kind]];
  return Array.isArray(list) ? list : [];
}

// A template id as a number; '' and anything that is no finite number give null.
export function templateIdFrom(value) {
  if (value === null || value === undefined || value === '') return null;
  const id = Number(value);
  return Number.isFinite(id) ? id : null;
}

export function findTemplate(state, kind, value) {
  const id = templateIdFrom(value);
  if (id === null || !isTemplateKind(kind)) return null;
  return templatesOf(state, kind).find((template) => template && Number(template.id) === id) ?? null;
}

// The user's own templates only: a built-in is neither edited nor deleted, whatever the click says.
export function findOwnTemplate(state, kind, value) {
  const template = findTemplate(state, kind, value);
  return template && template.builtin !== true ? template : null;
}

function blankWorkingCopy(kind) {
  return kind === 'documentation' ? { name: '', prompt: '', language: '' } : { name: '', description: '', prompt: '' };
}

export function openNewTemplate(state, kind) {
  if (!isTemplateKind(kind)) return false;
  state.templateEditor = { kind, isNew: true, template: blankWorkingCopy(kind) };
  state.view = VIEW_OF_KIND[kind];
  return true;
}

export function openTemplateEdit(state, kind, value) {
  const template = findOwnTemplate(state, kind, value);
  if (!template) return false;
  state.templateEditor = { kind, isNew: false, template: { ...template } };
  state.view = VIEW_OF_KIND[kind];
  return true;
}

export function cancelTemplateEditor(state) {
  const kind = state.templateEditor?.kind;
  state.templateEditor = null;
  if (isTemplateKind(kind)) state.view = VIEW_OF_KIND[kind];
}

const EDITABLE_FIELDS = {
  documentation: ['name', 'color', 'language', 'prompt'],
  report: ['name', 'description', 'prompt'],
};

// Every keystroke lands in the working copy, so it survives renders and navigation.
export function updateWorkingCopy(state, field, value) {
  const editor = state.templateEditor;
  if (!editor || !EDITABLE_FIELDS[editor.kind]?.includes(field)) return false;
  editor.template[field] = String(value ?? '');
  return true;
}

// The open editor when its working copy holds something not stored anywhere else: text typed
// into a new template, or a change to the user's own one (or the copy of one deleted meanwhile).
// An editor opened and left as it was answers null: letting it go loses nothing.
export function unsavedTemplateDraft(state) {
  const editor = state.templateEditor;
  if (!editor || !isTemplateKind(editor.kind) || !editor.template || typeof editor.template !== 'object') return null;
  const origin = editor.isNew ? blankWorkingCopy(editor.kind) : findOwnTemplate(state, editor.kind, editor.template.id);
  if (!origin) return editor;
  const differs = EDITABLE_FIELDS[editor.kind].some((field) => String(editor.template[field] ?? '') !== String(origin[field] ?? ''));
  return differs ? editor : null;
}

function unusedId(list, now) {
  let id = now;
  while (list.some((template) => Number(template?.id) === id)) id += 1;
  return id;
}

// Answers what happened: 'none' (no editor), 'name' (empty name: focus the name field),
// 'source' (report prompt without the source placeholder), 'gone' (the edited template was
// deleted meanwhile; nothing stored, the editor stays open) or 'saved'.
export function saveTemplate(state, form, now) {
  const editor = state.templateEditor;
  if (!editor || !isTemplateKind(editor.kind)) return 'none';
  const name = String(form.name ?? '').trim();
  const prompt = String(form.prompt ?? '').trim();
  if (!name) return 'name';
  if (editor.kind === 'report' && !prompt.includes(SOURCE_PLACEHOLDER)) return 'source';

  const record =
    editor.kind === 'documentation'
      ? { ...editor.template, name, color: String(form.color ?? ''), language: String(form.language || 'de'), prompt }
      : { ...editor.template, name, description: String(form.description ?? '').trim(), prompt };
  const key = LIST_OF_KIND[editor.kind];
  const list = templatesOf(state, editor.kind);
  if (editor.isNew) {
    state[key] = [...list, { ...record, id: unusedId(list, now) }];
  } else {
    const index = list.findIndex((template) => template && template.builtin !== true && Number(template.id) === Number(record.id));
    if (index === -1) return 'gone';
    state[key] = list.map((template, at) => (at === index ? record : template));
  }
  state.templateEditor = null;
  state.view = VIEW_OF_KIND[editor.kind];
  return 'saved';
}

export function removeTemplate(state, kind, value) {
  const template = findOwnTemplate(state, kind, value);
  if (!template) return false;
  state[LIST_OF_KIND[kind]] = templatesOf(state, kind).filter((entry) => entry !== template);
  return true;
}

// Colours enter a style attribute: only the form a colour chooser produces, else the default.
const EDITOR_COLOUR = /^#[0-9a-fA-F]{6}$/;

export function safeTemplateColour(value, fallback) {
  return typeof value === 'string' && EDITOR_COLOUR.test(value) ? value : fallback;
}
