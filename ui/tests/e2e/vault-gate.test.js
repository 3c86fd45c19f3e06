// The vault gate against the real back end: first start, wrong password, recovery key, locking
// by hand and by idle time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { callsOf, eventually, openTavrino } from './harness/tavrino-page.js';
import { GatePage } from './pages/gate-page.js';
import { WorkspacePage } from './pages/workspace-page.js';

const PASSWORD = 'korrekt-pferd-12';
const WRONG = 'Passwort oder Wiederherstellungsschlüssel ist falsch.';

test('first start: setup checks, recovery key shown once, built-in templates saved once, lock and unlock', async (t) => {
  const app = await openTavrino();
  t.after(() => app.close());
  const { page, calls } = app;
  const gate = new GatePage(page);
  const workspace = new WorkspacePage(page);
  await app.goto();

  await gate.screen('setup').waitFor();
  for (const [password, confirmation, message] of [
    ['', '', 'Bitte geben Sie Ihr Master-Passwort ein.'],
    ['elf-zeichen', 'elf-zeichen', 'Bitte verwenden Sie mindestens 12 Zeichen.'],
    [PASSWORD, `${PASSWORD}x`, 'Die Passwörter stimmen nicht überein.'],
  ]) {
    await gate.setUp(password, confirmation);
    await eventually(async () => (await gate.errorLine.textContent()) === message, message);
  }
  assert.equal(callsOf(calls, 'setup_vault').length, 0, 'form errors never reach the back end');
  assert.equal(await page.locator('#vault-confirm').inputValue(), `${PASSWORD}x`, 'typed values survive a redraw');

  await gate.setUp(PASSWORD);
  await gate.screen('recovery-key').waitFor();
  const key = (await gate.recoveryKey.textContent()).trim();
  assert.match(key, /^[0-9a-f]{64}$/);
  assert.equal(await workspace.shell.count(), 0, 'nothing of the workspace before the key is confirmed');
  await gate.confirmRecoveryKeySaved();
  await workspace.shell.waitFor();
  await page.getByText('Ihre erste Aufzeichnung').waitFor();

  await eventually(() => callsOf(calls, 'save_workspace').length === 1, 'the first save');
  const [{ args }] = callsOf(calls, 'save_workspace');
  assert.deepEqual(args.workspace.documentationTemplates.map((template) => template.id), [101, 102, 104]);
  assert.deepEqual(args.workspace.reportTemplates.map((template) => template.id), [201, 203, 202, 204]);
  // Renders that change nothing persistent cost no command.
  await workspace.openView('settings');
  await page.locator('[data-view="workspace"]').first().click();
  await page.waitForTimeout(800);
  assert.equal(callsOf(calls, 'save_workspace').length, 1);

  await workspace.lock();
  await gate.screen('unlock').waitFor();
  assert.equal(callsOf(calls, 'lock_vault').length, 1);

  await gate.unlock('falsches-passwort-1');
  await eventually(async () => (await gate.errorLine.textContent()) === WRONG, 'the wrong-password text');
  assert.equal(await workspace.shell.count(), 0);

  await gate.unlockWithRecovery(`${key} `);
  await eventually(() => callsOf(calls, 'unlock_with_recovery').length === 1, 'the padded key sent');
  await callsOf(calls, 'unlock_with_recovery')[0].answer;
  await eventually(async () => (await gate.errorLine.textContent()) === WRONG, 'a padded key refused');
  assert.equal(callsOf(calls, 'unlock_with_recovery').at(-1).args.recovery, `${key} `, 'the key goes as typed');

  await gate.unlockWithRecovery(key);
  await workspace.shell.waitFor();
  await page.waitForTimeout(800);
  assert.equal(callsOf(calls, 'save_workspace').length, 1, 'an up-to-date document is not saved again');
});

test('idle lock: 30 minutes without input lock the workspace, 29 do not', async (t) => {
  const app = await openTavrino({ clock: true });
  t.after(() => app.close());
  const { page, calls } = app;
  const gate = new GatePage(page);
  const workspace = new WorkspacePage(page);
  await app.goto();
  await gate.setUpAndEnter(PASSWORD);
  await eventually(() => callsOf(calls, 'save_workspace').length === 1, 'the first save');

  await page.clock.fastForward('29:00');
  await page.waitForTimeout(300);
  assert.equal(callsOf(calls, 'lock_vault').length, 0);
  await page.locator('[data-action="toggle-local-menu"]').click();
  await page.clock.fastForward('29:30');
  await page.waitForTimeout(300);
  assert.equal(callsOf(calls, 'lock_vault').length, 0, 'a click restarts the idle time');

  await page.clock.fastForward('01:00');
  await gate.screen('unlock').waitFor();
  assert.equal(callsOf(calls, 'lock_vault').length, 1);
  assert.equal(await workspace.shell.count(), 0);
});
