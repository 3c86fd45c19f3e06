// Scenarios of the template pages: read-only built-ins, a name holding markup, deleting behind
// the confirmation dialog, the placeholder alert of report templates, the working copy across
// navigation and the question before another template lets an unsaved draft go. They run in
// Chromium and in the real window.
import assert from 'node:assert/strict';
import { eventually } from '../eventually.js';
import { Gate } from '../pages/gate.js';
import { CONFIRMATION_MESSAGE, TEMPLATE_FORM, Templates } from '../pages/templates.js';
import { TOAST, Workspace } from '../pages/workspace.js';
import { PASSWORD } from '../seed.js';

const MARKUP_NAME = '<img src=x onerror="window.__injected=1"><b>Fett</b>';
const OWN_DOCUMENTATION = { id: 1765000000000, name: MARKUP_NAME, color: '#112233', language: 'en', prompt: 'Sehr kurz.' };
const OWN_REPORT = { id: 1765000000001, name: 'Verlaufsbericht', description: 'Eigener', prompt: 'Bericht {{source_text}}' };

// A vault set up through the page, with the user's own templates stored behind its back.
async function seedTemplates(driver) {
  const gate = new Gate(driver);
  const workspace = new Workspace(driver);
  await gate.setUpAndEnter(PASSWORD);
  await eventually(async () => (await workspace.storedWorkspace())?.documentationTemplates?.length > 0, 'the first save');
  await driver.evaluate(
    async ([documentation, report]) => {
      const stored = await window.__TAVRINO_IPC__.invoke('load_workspace', {});
      const workspace = {
        ...stored,
        documentationTemplates: [...stored.documentationTemplates, documentation],
        reportTemplates: [...stored.reportTemplates, report],
      };
      await window.__TAVRINO_IPC__.invoke('save_workspace', { workspace });
    },
    [OWN_DOCUMENTATION, OWN_REPORT],
  );
  await driver.reload();
  await driver.waitFor(gate.screen('unlock'));
  await gate.unlock(PASSWORD);
  await workspace.waitForShell();
  return workspace;
}

const storedTemplates = async (workspace, key) => (await workspace.storedWorkspace())?.[key] ?? [];

export async function builtInsAreReadOnlyAndMarkupNamesAreText({ driver }) {
  await seedTemplates(driver);
  const templates = new Templates(driver);
  for (const [view, kind, builtins, own] of [
    ['report-templates', 'report', [201, 203, 202, 204], OWN_REPORT],
    ['templates', 'documentation', [101, 102, 104], OWN_DOCUMENTATION],
  ]) {
    await templates.open(view);
    await driver.waitFor(templates.row(own.id));
    assert.equal(await driver.count(templates.rows(kind)), builtins.length + 1, kind);
    for (const id of builtins) assert.equal(await driver.count(`${templates.row(id)} button`), 0, `built-in ${id}`);
    assert.equal(await driver.count(templates.editButton(own.id)), 1);
    assert.equal(await driver.attribute(templates.deleteButton(own.id), 'aria-label'), 'Vorlage löschen');
  }
  assert.equal(await driver.text(`${templates.row(OWN_DOCUMENTATION.id)} .template-name`), MARKUP_NAME);
  assert.equal(await driver.count(`${templates.row(OWN_DOCUMENTATION.id)} img, ${templates.row(OWN_DOCUMENTATION.id)} b`), 0);
  assert.equal(await driver.evaluate(() => window.__injected ?? null), null);
}

export async function deletingAsksAndCanBeDeclined({ driver }) {
  const workspace = await seedTemplates(driver);
  const templates = new Templates(driver);
  await templates.open('templates');
  await driver.click(templates.deleteButton(OWN_DOCUMENTATION.id));
  await driver.waitFor(CONFIRMATION_MESSAGE);
  assert.equal(await driver.text(CONFIRMATION_MESSAGE), `Vorlage „${MARKUP_NAME}“ wirklich löschen?`);
  await driver.click('[data-confirmation="cancel"]');
  await driver.waitFor(CONFIRMATION_MESSAGE, { state: 'detached' });
  assert.equal(await driver.count(templates.row(OWN_DOCUMENTATION.id)), 1);
  assert.equal(await driver.count(TOAST), 0, 'declining shows no notice');

  // A forged delete button of a built-in asks nothing and removes nothing.
  await driver.evaluate(() => {
    const forged = document.createElement('button');
    forged.type = 'button';
    forged.id = 'forged-delete';
    forged.textContent = 'x';
    forged.dataset.deleteTemplate = '101';
    forged.dataset.templateKind = 'documentation';
    document.querySelector('[data-template-list]').append(forged);
  });
  await driver.click('#forged-delete');
  assert.equal(await driver.count(CONFIRMATION_MESSAGE), 0);
  assert.equal(await driver.count(templates.row(101)), 1);

  await driver.click(templates.deleteButton(OWN_DOCUMENTATION.id));
  await driver.click('[data-confirmation="confirm"]');
  await driver.waitFor(templates.row(OWN_DOCUMENTATION.id), { state: 'detached' });
  // The notice follows the store call's answer.
  await eventually(async () => (await workspace.toastText()) === 'Vorlage gelöscht', 'the deleted notice');
  await eventually(
    async () => !(await storedTemplates(workspace, 'documentationTemplates')).some((t) => t.id === OWN_DOCUMENTATION.id),
    'the deletion saved',
  );
  assert.equal((await storedTemplates(workspace, 'documentationTemplates')).filter((t) => t.builtin).length, 3);
}

export async function reportPromptWithoutPlaceholderIsRefused({ driver }) {
  const workspace = await seedTemplates(driver);
  const templates = new Templates(driver);
  await templates.open('report-templates');
  await templates.create('report');
  await templates.recordAlerts();
  await templates.enter('name', 'Kurzbericht');
  await templates.enter('prompt', '     ');
  await templates.save();
  await eventually(async () => (await templates.alerts()).length === 1, 'the alert');
  assert.deepEqual(await templates.alerts(), ['Der Berichtsvorlagen-Prompt muss {{source_text}} enthalten.']);
  assert.equal(await driver.evaluate(() => document.activeElement?.id ?? null), 'template-prompt');
  assert.equal(await driver.count(TEMPLATE_FORM), 1, 'the editor stays open');

  await templates.enter('description', '  Zur Akte ');
  await templates.enter('prompt', 'Fasse zusammen: {{source_text}}');
  await templates.save();
  await driver.waitFor(TEMPLATE_FORM, { state: 'detached' });
  assert.equal(await templates.lastRowName('report'), 'Kurzbericht');
  await eventually(async () => (await storedTemplates(workspace, 'reportTemplates')).some((t) => t.name === 'Kurzbericht'), 'the new template saved');
  const saved = (await storedTemplates(workspace, 'reportTemplates')).find((t) => t.name === 'Kurzbericht');
  assert.equal(saved.description, 'Zur Akte');
  assert.equal(typeof saved.id, 'number');
  assert.equal((await templates.alerts()).length, 1);
}

export async function workingCopySurvivesNavigation({ driver }) {
  const workspace = await seedTemplates(driver);
  const templates = new Templates(driver);
  await templates.open('templates');
  await templates.create('documentation');
  await templates.enter('name', 'Kurzprotokoll');

  await driver.click('[data-page] .breadcrumb [data-view="workspace"]');
  await driver.waitFor(TEMPLATE_FORM, { state: 'detached' });
  await templates.open('templates');
  await driver.waitFor(TEMPLATE_FORM);
  assert.equal(await templates.fieldValue('name'), 'Kurzprotokoll');
  assert.equal(await templates.fieldValue('language'), 'de');

  await templates.save();
  await driver.waitFor(TEMPLATE_FORM, { state: 'detached' });
  assert.equal(await templates.lastRowLine('documentation'), 'Standard-Prompt');
  await eventually(async () => (await storedTemplates(workspace, 'documentationTemplates')).some((t) => t.name === 'Kurzprotokoll'), 'the new template saved');
  const saved = (await storedTemplates(workspace, 'documentationTemplates')).find((t) => t.name === 'Kurzprotokoll');
  assert.deepEqual({ language: saved.language, prompt: saved.prompt, color: saved.color }, { language: 'de', prompt: '', color: '#000000' });

  // Editing keeps the id and replaces the entry in place.
  await driver.click(templates.editButton(saved.id));
  await templates.enter('prompt', 'Nur Stichpunkte.');
  await templates.save();
  await driver.waitFor(TEMPLATE_FORM, { state: 'detached' });
  await eventually(
    async () => (await storedTemplates(workspace, 'documentationTemplates')).find((t) => t.id === saved.id)?.prompt === 'Nur Stichpunkte.',
    'the edit saved',
  );
  assert.equal((await storedTemplates(workspace, 'documentationTemplates')).filter((t) => t.name === 'Kurzprotokoll').length, 1);
}

// Only one template is open for writing at a time: opening another asks before a draft with
// unsaved text is let go, declining keeps it as it was, and a draft with nothing typed yet goes
// without a question.
export async function openingAnotherTemplateAsksBeforeADraftIsLetGo({ driver }) {
  await seedTemplates(driver);
  const templates = new Templates(driver);
  const openList = async (view) => {
    await templates.open(view);
    await driver.waitFor('[data-template-list]');
  };
  await templates.open('templates');
  await templates.create('documentation');
  await templates.enter('name', 'Verlauf kurz');
  await templates.enter('prompt', 'Fasse in drei Sätzen zusammen.');

  // Declined, for a new report template and for the user's own one.
  for (const open of [`[data-action="create-template"][data-template-kind="report"]`, templates.editButton(OWN_REPORT.id)]) {
    await openList('report-templates');
    await driver.click(open);
    await driver.waitFor(CONFIRMATION_MESSAGE);
    assert.equal(
      await driver.text(CONFIRMATION_MESSAGE),
      'Die neue Dokumentationsvorlage „Verlauf kurz“ ist noch nicht gespeichert. Wird jetzt eine andere Vorlage geöffnet, geht dieser Entwurf verloren.',
    );
    await driver.click('[data-confirmation="cancel"]');
    await driver.waitFor(CONFIRMATION_MESSAGE, { state: 'detached' });
    assert.equal(await driver.count(TEMPLATE_FORM), 0, 'no report template opened');
    await templates.open('templates');
    await driver.waitFor(TEMPLATE_FORM);
    assert.equal(await templates.fieldValue('name'), 'Verlauf kurz');
    assert.equal(await templates.fieldValue('prompt'), 'Fasse in drei Sätzen zusammen.');
  }

  // Confirmed: the report template opens and the documentation page lists its templates again.
  await openList('report-templates');
  await driver.click(templates.editButton(OWN_REPORT.id));
  await driver.waitFor(CONFIRMATION_MESSAGE);
  await driver.click('[data-confirmation="confirm"]');
  await driver.waitFor(TEMPLATE_FORM);
  assert.equal(await templates.fieldValue('name'), OWN_REPORT.name);
  await templates.enter('description', 'Für die Akte');
  await openList('templates');
  await driver.click(`[data-action="create-template"][data-template-kind="documentation"]`);
  await driver.waitFor(CONFIRMATION_MESSAGE);
  assert.equal(
    await driver.text(CONFIRMATION_MESSAGE),
    'Die Änderungen an der Berichtsvorlage „Verlaufsbericht“ sind noch nicht gespeichert. Wird jetzt eine andere Vorlage geöffnet, gehen sie verloren.',
  );
  await driver.click('[data-confirmation="cancel"]');
  await driver.waitFor(CONFIRMATION_MESSAGE, { state: 'detached' });

  // A template opened and left as it was asks nothing.
  await templates.open('report-templates');
  await templates.enter('description', OWN_REPORT.description);
  await openList('templates');
  await templates.create('documentation');
  assert.equal(await driver.count(CONFIRMATION_MESSAGE), 0);
  assert.equal(await templates.fieldValue('name'), '');
}
