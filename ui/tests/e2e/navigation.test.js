// Moving through the page: deleting in selection mode behind the confirmation dialog, keyboard
// shortcuts, and the recovery screen after a render that fails.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { callsOf, eventually } from './harness/tavrino-page.js';
import { openWith, recording } from './harness/seeded-workspace.js';
import { GatePage } from './pages/gate-page.js';
import { WorkspacePage } from './pages/workspace-page.js';

test('deleting chosen recordings asks first; Escape keeps them, confirming removes and saves', async (t) => {
  const app = await openWith([recording(1700000000003), recording(1700000000004)]);
  t.after(() => app.close());
  const { page } = app;
  const workspace = new WorkspacePage(page);

  await page.locator('[data-action="toggle-recording-menu"]').click();
  await page.locator('[data-action="start-recording-selection"]').click();
  const remove = page.locator('[data-action="delete-selected-recordings"]');
  assert.equal(await remove.isDisabled(), true, 'nothing chosen yet');
  await page.locator('[data-select-recording]').nth(0).click();
  await page.locator('[data-select-recording]').nth(1).click();
  await remove.click();

  const dialog = page.locator('#tavrino-confirmation [role="alertdialog"]');
  await dialog.waitFor();
  assert.equal(await page.locator('#tavrino-confirmation-message').textContent(), '2 Aufzeichnungen unwiderruflich löschen?');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.action), 'delete-selected-recordings');
  assert.equal(await page.locator('[data-select-recording]').count(), 2);

  await remove.click();
  await page.locator('[data-confirmation="confirm"]').click();
  await page.locator('[data-capture-view]').waitFor();
  assert.equal(await page.locator('.sidebar-item').count(), 0);
  await eventually(
    () => callsOf(app.calls, 'save_workspace').some((call) => call.args.workspace.recordings?.length === 0),
    'the deletion saved',
  );
  assert.equal(await workspace.shell.count(), 1);
});

test('Ctrl+N opens the capture view, but not while typing in a field', async (t) => {
  const app = await openWith([]);
  t.after(() => app.close());
  const { page } = app;
  const workspace = new WorkspacePage(page);

  await page.getByText('Ihre erste Aufzeichnung').waitFor();
  await page.locator('[data-sidebar="reports"]').click();
  await page.locator('[data-report-composer]').waitFor();
  await workspace.openView('settings');
  await page.locator('button[data-theme="light"]').focus();
  await page.keyboard.press('Control+n');
  await page.locator('[data-capture-view]').waitFor();
  assert.equal(await workspace.toast.textContent().then((text) => text.trim()), 'Neue Aufzeichnung geöffnet.');
  assert.equal(await page.locator('.sidebar-tab.is-active').getAttribute('data-sidebar'), 'recordings');

  await page.keyboard.press('Control+Shift+B');
  await page.locator('[data-report-composer]').waitFor();

  // A text field keeps the keys to itself.
  await page.evaluate(() => {
    const field = document.createElement('input');
    field.id = 'scratch-field';
    document.body.append(field);
    field.focus();
  });
  await page.keyboard.press('Control+n');
  await page.waitForTimeout(200);
  assert.equal(await page.locator('[data-report-composer]').count(), 1);
});

test('a render that fails shows the recovery screen, which reloads the page', async (t) => {
  const app = await openWith([recording(1700000000003), recording(1700000000004)]);
  t.after(() => app.close());
  const { page } = app;
  await page.waitForTimeout(600);
  const saves = callsOf(app.calls, 'save_workspace').length;

  // A fault of the page itself: the main region can no longer be replaced.
  await page.evaluate(() => {
    document.querySelector('.main-content').replaceChildren = () => {
      throw new Error('Darstellung gestört');
    };
  });
  await page.locator('[data-recording="1700000000004"]').click();
  await page.getByText('Tavrino konnte den Arbeitsbereich nicht laden.').waitFor();
  assert.match(await page.locator('.recovery-screen code').textContent(), /Darstellung gestört/);
  await page.waitForTimeout(600);
  assert.equal(callsOf(app.calls, 'save_workspace').length, saves, 'nothing is saved from a failed render');
  await page.getByRole('button', { name: 'Erneut laden' }).click();
  await new GatePage(page).screen('unlock').waitFor();
});
