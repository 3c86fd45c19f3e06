import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAppState } from '../../src/core/app-state.js';
import {
  cancelTemplateEditor,
  openNewTemplate,
  openTemplateEdit,
  removeTemplate,
  safeTemplateColour,
  saveTemplate,
  templateIdFrom,
  unsavedTemplateDraft,
  updateWorkingCopy,
} from '../../src/features/templates/template-store.js';
import { summaryTemplatePickerMarkup, templatePageMarkup, templateTrail } from '../../src/features/templates/template-views.js';
import { builtinDocumentationTemplates, builtinReportTemplates } from '../../src/workspace/builtin-templates.js';

const NOW = Date.UTC(2026, 11, 13, 9, 30);
const OWN_DOC = { id: 1765000000000, name: 'Kurz', color: '#112233', language: 'en', prompt: 'Sehr kurz.' };
const OWN_REPORT = { id: 1765000000001, name: 'Verlauf', description: 'Eigener', prompt: 'Bericht {{source_text}}' };

function stateWithTemplates() {
  const state = createAppState();
  state.documentationTemplates = [...builtinDocumentationTemplates.map((t) => ({ ...t })), { ...OWN_DOC }];
  state.reportTemplates = [...builtinReportTemplates.map((t) => ({ ...t })), { ...OWN_REPORT }];
  return state;
}

test('template ids from form controls are compared as numbers', () => {
  const cases = [
    ['1765000000000', 1765000000000],
    [1765000000000, 1765000000000],
    ['101', 101],
    ['', null],
    [null, null],
    ['abc', null],
    ['Infinity', null],
  ];
  for (const [value, id] of cases) assert.equal(templateIdFrom(value), id, JSON.stringify(value));
  const state = stateWithTemplates();
  assert.equal(openTemplateEdit(state, 'documentation', String(OWN_DOC.id)), true);
  assert.deepEqual(state.templateEditor, { kind: 'documentation', isNew: false, template: OWN_DOC });
  assert.notEqual(state.templateEditor.template, state.documentationTemplates.at(-1), 'the working copy is a copy');
});

// Whether opening another template has anything to ask about.
test('an open template draft is unsaved once it holds what is stored nowhere else', () => {
  const cases = [
    { name: 'no editor', open: () => {}, unsaved: false },
    { name: 'a new one untouched', open: (s) => openNewTemplate(s, 'report'), unsaved: false },
    { name: 'a new one named', open: (s) => openNewTemplate(s, 'documentation') && updateWorkingCopy(s, 'name', 'Kurz'), unsaved: true },
    { name: 'a new one with a colour chosen', open: (s) => openNewTemplate(s, 'documentation') && updateWorkingCopy(s, 'color', '#aabbcc'), unsaved: true },
    { name: 'an own one as stored', open: (s) => openTemplateEdit(s, 'report', OWN_REPORT.id), unsaved: false },
    {
      name: 'an own one changed and changed back',
      open: (s) => openTemplateEdit(s, 'report', OWN_REPORT.id) && updateWorkingCopy(s, 'prompt', 'x') && updateWorkingCopy(s, 'prompt', OWN_REPORT.prompt),
      unsaved: false,
    },
    { name: 'an own one changed', open: (s) => openTemplateEdit(s, 'documentation', OWN_DOC.id) && updateWorkingCopy(s, 'language', 'fr'), unsaved: true },
    { name: 'an own one deleted meanwhile', open: (s) => openTemplateEdit(s, 'report', OWN_REPORT.id) && removeTemplate(s, 'report', OWN_REPORT.id), unsaved: true },
  ];
  for (const item of cases) {
    const state = stateWithTemplates();
    item.open(state);
    assert.equal(unsavedTemplateDraft(state), item.unsaved ? state.templateEditor : null, item.name);
  }
});

test('built-ins, missing ids and unknown kinds open no editor and delete nothing', () => {
  const cases = [
    ['documentation', '101'],
    ['documentation', 102],
    ['report', '204'],
    ['report', String(OWN_DOC.id)],
    ['documentation', '999'],
    ['profile', String(OWN_DOC.id)],
    ['documentation', ''],
  ];
  for (const [kind, id] of cases) {
    const state = stateWithTemplates();
    const before = JSON.stringify([state.documentationTemplates, state.reportTemplates]);
    assert.equal(openTemplateEdit(state, kind, id), false, `${kind} ${id}`);
    assert.equal(state.templateEditor, null);
    assert.equal(removeTemplate(state, kind, id), false, `${kind} ${id}`);
    assert.equal(JSON.stringify([state.documentationTemplates, state.reportTemplates]), before);
  }
  const state = stateWithTemplates();
  assert.equal(removeTemplate(state, 'report', String(OWN_REPORT.id)), true);
  assert.ok(!state.reportTemplates.some((t) => t.id === OWN_REPORT.id));
  assert.equal(state.reportTemplates.length, builtinReportTemplates.length);
});

test('saving from the form: refusals, new templates and edits', () => {
  const cases = [
    {
      name: 'new documentation template without prompt or language',
      open: (s) => openNewTemplate(s, 'documentation'),
      form: { name: '  Kurzprotokoll ', color: '#000000', language: '', prompt: '   ' },
      outcome: 'saved',
      check: (s) => assert.deepEqual(s.documentationTemplates.at(-1), { id: NOW, name: 'Kurzprotokoll', color: '#000000', language: 'de', prompt: '' }),
    },
    {
      name: 'blank name',
      open: (s) => openNewTemplate(s, 'documentation'),
      form: { name: '   ', prompt: 'x' },
      outcome: 'name',
    },
    {
      name: 'report prompt of blanks',
      open: (s) => openNewTemplate(s, 'report'),
      form: { name: 'Neu', description: '', prompt: '    ' },
      outcome: 'source',
    },
    {
      name: 'report prompt without the placeholder',
      open: (s) => openNewTemplate(s, 'report'),
      form: { name: 'Neu', description: '', prompt: 'Bericht {{source}}' },
      outcome: 'source',
    },
    {
      name: 'new report template',
      open: (s) => openNewTemplate(s, 'report'),
      form: { name: 'Neu', description: '  kurz ', prompt: ' {{source_text}} ' },
      outcome: 'saved',
      check: (s) => assert.deepEqual(s.reportTemplates.at(-1), { id: NOW, name: 'Neu', description: 'kurz', prompt: '{{source_text}}' }),
    },
    {
      name: 'an id taken in the same millisecond is not reused',
      open: (s) => {
        s.documentationTemplates.push({ id: NOW, name: 'Schon da', prompt: '' });
        openNewTemplate(s, 'documentation');
      },
      form: { name: 'Zweite', color: '#000000', language: 'fr', prompt: '' },
      outcome: 'saved',
      check: (s) => assert.equal(s.documentationTemplates.at(-1).id, NOW + 1),
    },
    {
      name: 'edit replaces in place and keeps other fields',
      open: (s) => openTemplateEdit(s, 'documentation', String(OWN_DOC.id)),
      form: { name: 'Kürzer', color: '#abcdef', language: 'fr', prompt: 'Neu.' },
      outcome: 'saved',
      check: (s) => {
        assert.deepEqual(s.documentationTemplates.at(-1), { id: OWN_DOC.id, name: 'Kürzer', color: '#abcdef', language: 'fr', prompt: 'Neu.' });
        assert.equal(s.documentationTemplates.length, builtinDocumentationTemplates.length + 1);
      },
    },
    {
      name: 'edit of a template deleted meanwhile',
      open: (s) => {
        openTemplateEdit(s, 'report', String(OWN_REPORT.id));
        removeTemplate(s, 'report', String(OWN_REPORT.id));
      },
      form: { name: 'Verlauf 2', description: '', prompt: '{{source_text}}' },
      outcome: 'gone',
      check: (s) => {
        assert.equal(s.reportTemplates.length, builtinReportTemplates.length);
        assert.equal(s.templateEditor?.kind, 'report', 'the editor stays open with its working copy');
      },
    },
    {
      name: 'a working copy naming a built-in never overwrites it',
      open: (s) => {
        s.templateEditor = { kind: 'documentation', isNew: false, template: { ...builtinDocumentationTemplates[0] } };
      },
      form: { name: 'Gekapert', color: '#000000', language: 'de', prompt: 'x' },
      outcome: 'gone',
      check: (s) => assert.equal(s.documentationTemplates[0].name, 'Gedächtnisprotokoll'),
    },
    { name: 'no editor open', open: () => {}, form: { name: 'x' }, outcome: 'none' },
  ];
  for (const { name, open, form, outcome, check } of cases) {
    const state = stateWithTemplates();
    open(state);
    const kind = state.templateEditor?.kind;
    assert.equal(saveTemplate(state, form, NOW), outcome, name);
    if (outcome === 'saved') {
      assert.equal(state.templateEditor, null, name);
      assert.equal(state.view, kind === 'report' ? 'report-templates' : 'templates', name);
    } else if (outcome !== 'none') {
      assert.ok(state.templateEditor, `${name}: the editor stays open`);
    }
    check?.(state);
  }
});

test('the working copy takes only the fields of its kind and survives navigation', () => {
  const state = stateWithTemplates();
  openNewTemplate(state, 'report');
  assert.equal(updateWorkingCopy(state, 'name', 'Entwurf'), true);
  assert.equal(updateWorkingCopy(state, 'color', '#ff0000'), false);
  assert.equal(updateWorkingCopy(state, 'builtin', true), false);
  state.view = 'workspace';
  state.view = 'report-templates';
  assert.ok(templatePageMarkup(state).includes('value="Entwurf"'));
  state.view = 'templates';
  assert.ok(templatePageMarkup(state).includes('data-template-list="documentation"'), 'the other kind shows its list');
  cancelTemplateEditor(state);
  assert.equal(state.templateEditor, null);
  assert.equal(state.view, 'report-templates');
});

test('template colours enter a style attribute only in the chooser form', () => {
  const cases = [
    ['#2563EB', '#2563EB'],
    ['#abcdef', '#abcdef'],
    ['#abc', 'D'],
    ['#1234567', 'D'],
    ['red', 'D'],
    ['oklch(.55 .12 155)', 'D'],
    ['#000000; background-image: url(https://example.org/x)', 'D'],
    ['" onmouseover="alert(1)', 'D'],
    [null, 'D'],
    [123456, 'D'],
  ];
  for (const [value, expected] of cases) assert.equal(safeTemplateColour(value, 'D'), expected, JSON.stringify(value));
  const state = stateWithTemplates();
  state.documentationTemplates.push({ id: 5, name: 'Böse', color: 'red; background-image: url(x)', prompt: '' });
  state.view = 'templates';
  const markup = templatePageMarkup(state);
  assert.ok(!markup.includes('url(x)'));
  assert.ok(markup.includes('style="background: var(--accent)"'));
});

test('list pages: built-ins without buttons, own templates with both, names shown as text', () => {
  const state = stateWithTemplates();
  state.documentationTemplates.push({ id: 7, name: '<img src=x onerror=alert(1)>', color: '#000000', prompt: '', language: '' });
  for (const [view, kind, builtins] of [
    ['templates', 'documentation', builtinDocumentationTemplates],
    ['report-templates', 'report', builtinReportTemplates],
  ]) {
    state.view = view;
    const markup = templatePageMarkup(state);
    for (const template of builtins) {
      assert.ok(markup.includes(`data-template-row="${template.id}"`), template.name);
      assert.ok(!markup.includes(`data-edit-template="${template.id}"`) && !markup.includes(`data-delete-template="${template.id}"`), template.name);
    }
    const own = kind === 'documentation' ? OWN_DOC : OWN_REPORT;
    assert.ok(markup.includes(`data-edit-template="${own.id}" data-template-kind="${kind}"`));
    assert.ok(markup.includes(`data-delete-template="${own.id}" data-template-kind="${kind}" aria-label="Vorlage löschen"`));
  }
  state.view = 'templates';
  const markup = templatePageMarkup(state);
  assert.ok(!markup.includes('<img'));
  assert.ok(markup.includes('&lt;img src=x onerror=alert(1)&gt;'));
  assert.ok(markup.includes('Standard-Prompt') && markup.includes('Standardsprache: de'));
  state.reportTemplates.push({ id: 8, name: 'Ohne', prompt: '{{source_text}}' });
  state.view = 'report-templates';
  assert.ok(templatePageMarkup(state).includes('Ohne Beschreibung'));
});

test('editor fields carry their limits, ids and the working copy', () => {
  const cases = [
    ['documentation', ['id="template-name"', 'maxlength="50"', 'id="template-color"', 'value="#000000"', 'id="template-language"', '<option value="de" selected>Deutsch (de)</option>', 'rows="9" maxlength="4000"', 'Leer lassen, um den Standard-Prompt zu verwenden.']],
    ['report', ['id="template-name"', 'maxlength="100"', 'id="template-description" name="description" type="text" maxlength="500"', 'rows="14" required maxlength="12000"', 'placeholder="{{source_text}} muss im Prompt enthalten sein."']],
  ];
  for (const [kind, pieces] of cases) {
    const state = stateWithTemplates();
    openNewTemplate(state, kind);
    const markup = templatePageMarkup(state);
    for (const part of pieces) assert.ok(markup.includes(part), `${kind}: ${part}`);
    assert.ok(markup.includes('id="template-form"') && markup.includes('Vorlage erstellen'));
    // The frame's trail names the new template after the page title, which leads back to the list.
    assert.deepEqual(templateTrail(state), { current: 'Neue Vorlage', titleAction: 'cancel-template' });
  }
  const state = stateWithTemplates();
  openTemplateEdit(state, 'documentation', OWN_DOC.id);
  updateWorkingCopy(state, 'prompt', '</textarea><script>x</script>');
  const markup = templatePageMarkup(state);
  assert.ok(markup.includes('Vorlage bearbeiten') && markup.includes('<option value="en" selected>'));
  assert.equal(templateTrail(state).current, OWN_DOC.name);
  state.templateEditor = null;
  assert.equal(templateTrail(state), null);
  assert.ok(markup.includes('value="#112233"'));
  assert.ok(markup.includes('&lt;/textarea&gt;&lt;script&gt;') && !markup.includes('<script>'));
});

test('the summary picker: only for the shown recording, not while processing, preselection by id', () => {
  const state = stateWithTemplates();
  const recording = { id: 42, status: 'COMPLETED', documentationTemplateId: OWN_DOC.id };
  const cases = [
    ['closed', null, recording, null],
    ['other recording', { recordingId: 41, templateId: null }, recording, null],
    ['processing', { recordingId: 42, templateId: null }, { ...recording, status: 'PROCESSING' }, null],
    ['no template', { recordingId: 42, templateId: null }, recording, ''],
    ['own template', { recordingId: 42, templateId: OWN_DOC.id }, recording, String(OWN_DOC.id)],
    ['built-in', { recordingId: 42, templateId: 102 }, recording, '102'],
    ['deleted template', { recordingId: 42, templateId: 99 }, recording, ''],
  ];
  for (const [name, selection, shown, selected] of cases) {
    state.summaryTemplateSelection = selection;
    const markup = summaryTemplatePickerMarkup(state, shown);
    if (selected === null) {
      assert.equal(markup, '', name);
      continue;
    }
    const chosen = [...markup.matchAll(/<option value="([^"]*)" selected>/g)].map((m) => m[1]);
    assert.deepEqual(chosen, selected === '' ? [] : [selected], name);
    assert.ok(markup.startsWith('<section class="summary-template-picker" data-summary-template-picker="42">'), name);
    assert.ok(markup.includes('<option value="">Standarddokumentation</option>'), name);
  }
});
