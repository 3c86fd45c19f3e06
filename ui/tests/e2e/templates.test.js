// The template pages: read-only built-ins, creating and editing the user's own templates, the
// placeholder alert of report templates, and deleting behind the confirmation dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { callsOf, eventually, openTavrino } from './harness/tavrino-page.js';
import { PASSWORD } from './harness/seeded-workspace.js';
import { GatePage } from './pages/gate-page.js';
import { TemplatesPage } from './pages/templates-page.js';
import { WorkspacePage } from './pages/workspace-page.js';

const MARKUP_NAME = '<img src=x onerror="window.__injected=1"><b>Fett</b>';
const OWN_DOCUMENTATION = { id: 1765000000000, name: MARKUP_NAME, color: '#112233', language: 'en', prompt: 'Sehr kurz.' };
const OWN_REPORT = { id: 1765000000001, name: 'Verlaufsbericht', description: 'Eigener', prompt: 'Bericht {{source_text}}' };

// A vault set up through the page, with the user's own templates stored behind its back.
async function openWithTemplates() {
  const app = await openTavrino();
  const gate = new GatePage(app.page);
  await app.goto();
  await gate.setUpAndEnter(PASSWORD);
  await eventually(() => callsOf(app.calls, 'save_workspace').length === 1, 'the first save');
  const { args, answer } = callsOf(app.calls, 'save_workspace')[0];
  await answer;
  const workspace = {
    ...args.workspace,
    documentationTemplates: [...args.workspace.documentationTemplates, OWN_DOCUMENTATION],
    reportTemplates: [...args.workspace.reportTemplates, OWN_REPORT],
  };
  const stored = await app.host.call('save_workspace', { workspace });
  assert.ok(!('error' in stored), stored.error);
  await app.page.reload();
  await gate.unlock(PASSWORD);
  await new WorkspacePage(app.page).shell.waitFor();
  return app;
}

const lastSaved = (app) => callsOf(app.calls, 'save_workspace').at(-1)?.args.workspace;

test('built-ins have no buttons, a name holding markup is text, deleting asks and can be declined', async (t) => {
  const app = await openWithTemplates();
  t.after(() => app.close());
  const { page } = app;
  const workspace = new WorkspacePage(page);
  const templates = new TemplatesPage(page);

  for (const [view, kind, builtins, own] of [
    ['report-templates', 'report', [201, 203, 202, 204], OWN_REPORT],
    ['templates', 'documentation', [101, 102, 104], OWN_DOCUMENTATION],
  ]) {
    await workspace.openView(view);
    await templates.row(own.id).waitFor();
    assert.equal(await templates.rows(kind).count(), builtins.length + 1, kind);
    for (const id of builtins) {
      assert.equal(await templates.row(id).locator('button').count(), 0, `built-in ${id}`);
    }
    assert.equal(await templates.editButton(own.id).count(), 1);
    assert.equal(await templates.deleteButton(own.id).getAttribute('aria-label'), 'Vorlage löschen');
  }
  assert.equal(await templates.row(OWN_DOCUMENTATION.id).locator('.template-name').textContent(), MARKUP_NAME);
  assert.equal(await templates.row(OWN_DOCUMENTATION.id).locator('img, b').count(), 0);
  assert.equal(await page.evaluate(() => window.__injected), undefined);

  const savesBefore = callsOf(app.calls, 'save_workspace').length;
  await templates.deleteButton(OWN_DOCUMENTATION.id).click();
  const message = page.locator('#tavrino-confirmation-message');
  assert.equal(await message.textContent(), `Vorlage „${MARKUP_NAME}“ wirklich löschen?`);
  await page.locator('[data-confirmation="cancel"]').click();
  await message.waitFor({ state: 'detached' });
  assert.equal(await templates.row(OWN_DOCUMENTATION.id).count(), 1);
  assert.equal(await workspace.toast.count(), 0, 'declining shows no notice');

  // A forged delete button for a built-in asks nothing and removes nothing.
  await page.evaluate(() => {
    const forged = document.createElement('button');
    forged.dataset.deleteTemplate = '101';
    forged.dataset.templateKind = 'documentation';
    forged.id = 'forged-delete';
    document.querySelector('[data-template-list]').append(forged);
  });
  await page.locator('#forged-delete').click();
  await page.waitForTimeout(150);
  assert.equal(await message.count(), 0);
  assert.equal(await templates.row(101).count(), 1);

  await templates.deleteButton(OWN_DOCUMENTATION.id).click();
  await page.locator('[data-confirmation="confirm"]').click();
  await templates.row(OWN_DOCUMENTATION.id).waitFor({ state: 'detached' });
  assert.equal((await workspace.toast.textContent()).trim(), 'Vorlage gelöscht');
  await eventually(
    () => callsOf(app.calls, 'save_workspace').length > savesBefore && !lastSaved(app).documentationTemplates.some((t) => t.id === OWN_DOCUMENTATION.id),
    'the deletion saved',
  );
  assert.equal(lastSaved(app).documentationTemplates.filter((t) => t.builtin).length, 3);
});

test('a report prompt without the source placeholder is refused with an alert; a valid one is saved', async (t) => {
  const app = await openWithTemplates();
  t.after(() => app.close());
  const { page } = app;
  const templates = new TemplatesPage(page);
  await new WorkspacePage(page).openView('report-templates');
  await templates.create('report');

  const alerts = [];
  page.on('dialog', (dialog) => {
    alerts.push(dialog.message());
    dialog.accept();
  });
  await templates.field('name').fill('Kurzbericht');
  await templates.field('prompt').fill('     ');
  await templates.save();
  await eventually(() => alerts.length === 1, 'the alert');
  assert.deepEqual(alerts, ['Der Berichtsvorlagen-Prompt muss {{source_text}} enthalten.']);
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'template-prompt');
  assert.equal(await templates.form.count(), 1, 'the editor stays open');

  await templates.field('description').fill('  Für die Akte ');
  await templates.field('prompt').fill('Fasse zusammen:\n{{source_text}}');
  await templates.save();
  await templates.form.waitFor({ state: 'detached' });
  const row = page.locator('[data-template-row][data-template-kind="report"]').last();
  assert.equal(await row.locator('.template-name').textContent(), 'Kurzbericht');
  await eventually(() => lastSaved(app)?.reportTemplates.some((t) => t.name === 'Kurzbericht'), 'the new template saved');
  const saved = lastSaved(app).reportTemplates.find((t) => t.name === 'Kurzbericht');
  assert.equal(saved.description, 'Für die Akte');
  assert.equal(typeof saved.id, 'number');
  assert.equal(alerts.length, 1);
});

test('the working copy survives navigation; a template saved untouched stores "de" and the standard prompt', async (t) => {
  const app = await openWithTemplates();
  t.after(() => app.close());
  const { page } = app;
  const workspace = new WorkspacePage(page);
  const templates = new TemplatesPage(page);
  await workspace.openView('templates');
  await templates.create('documentation');
  await templates.field('name').fill('Kurzprotokoll');

  await page.locator('[data-view="workspace"]').first().click();
  await templates.form.waitFor({ state: 'detached' });
  await workspace.openView('templates');
  await templates.form.waitFor();
  assert.equal(await templates.field('name').inputValue(), 'Kurzprotokoll');
  assert.equal(await templates.field('language').inputValue(), 'de');

  await templates.save();
  await templates.form.waitFor({ state: 'detached' });
  const row = page.locator('[data-template-row][data-template-kind="documentation"]').last();
  assert.equal(await row.locator('.template-line').textContent(), 'Standard-Prompt');
  await eventually(() => lastSaved(app)?.documentationTemplates.some((t) => t.name === 'Kurzprotokoll'), 'the new template saved');
  const saved = lastSaved(app).documentationTemplates.find((t) => t.name === 'Kurzprotokoll');
  assert.deepEqual({ language: saved.language, prompt: saved.prompt, color: saved.color }, { language: 'de', prompt: '', color: '#000000' });

  // Editing keeps the id and replaces the entry in place.
  await templates.editButton(saved.id).click();
  await templates.field('prompt').fill('Nur Stichpunkte.');
  await templates.save();
  await templates.form.waitFor({ state: 'detached' });
  await eventually(() => lastSaved(app)?.documentationTemplates.find((t) => t.id === saved.id)?.prompt === 'Nur Stichpunkte.', 'the edit saved');
  assert.equal(lastSaved(app).documentationTemplates.filter((t) => t.name === 'Kurzprotokoll').length, 1);
});
