// The onboarding, the profile, settings and privacy pages against the real back end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { callsOf, eventually, openTavrino } from './harness/tavrino-page.js';
import { PASSWORD } from './harness/seeded-workspace.js';
import { GatePage } from './pages/gate-page.js';
import { OnboardingPage } from './pages/models-page.js';
import { WorkspacePage } from './pages/workspace-page.js';

async function openFresh(options) {
  const app = await openTavrino(options);
  await app.goto();
  await new GatePage(app.page).setUpAndEnter(PASSWORD);
  return app;
}

async function reloadAndUnlock(app) {
  await app.page.reload();
  await new GatePage(app.page).unlock(PASSWORD);
  await new WorkspacePage(app.page).shell.waitFor();
}

test('onboarding: the profile screen needs a name; finished, it stays away after a reload', async (t) => {
  const app = await openFresh({ onboarding: true });
  t.after(() => app.close());
  const { page } = app;
  const onboarding = new OnboardingPage(page);

  await onboarding.dialog.waitFor();
  assert.equal(await onboarding.step(), 0);
  await onboarding.press('onboarding-next');
  await eventually(async () => (await onboarding.step()) === 1, 'the second step');
  await onboarding.press('onboarding-next');
  await eventually(async () => (await onboarding.step()) === 2, 'the profile step');

  await onboarding.nameField.fill('   ');
  await onboarding.press('finish-onboarding');
  assert.equal(await onboarding.dialog.isVisible(), true);
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'onboarding-profile-name');
  assert.notEqual(await onboarding.nameField.evaluate((field) => field.validationMessage), '');

  await onboarding.nameField.fill('Dr. Weber');
  await page.locator('#onboarding-method').selectOption('TP');
  await onboarding.press('finish-onboarding');
  await onboarding.dialog.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => localStorage.getItem('tavrino-onboarding-complete')), 'true');
  await eventually(
    // Finishing stores the typed name together with the choice.
    () =>
      callsOf(app.calls, 'save_workspace').some(
        ({ args }) => args.workspace.profile?.name === 'Dr. Weber' && args.workspace.profile?.therapyMethod === 'TP',
      ),
    'the profile saved',
  );

  await reloadAndUnlock(app);
  assert.equal(await page.locator('[data-onboarding]').count(), 0);
  await page.locator('[data-action="toggle-local-menu"]').click();
  await page.locator('[data-local="profile"]').click();
  assert.equal(await page.locator('#profile-name').inputValue(), 'Dr. Weber');
  assert.equal(await page.locator('#profile-method').inputValue(), 'TP');
});

test('profile, theme and text size survive a reload', async (t) => {
  const app = await openFresh();
  t.after(() => app.close());
  const { page } = app;
  const workspace = new WorkspacePage(page);

  await workspace.openView('profile');
  await page.locator('#profile-name').fill('Frau Schulz');
  await page.locator('#profile-salutation').selectOption('Frau');
  await page.locator('#profile-area').selectOption('kjp');
  await page.locator('#profile-form [type="submit"]').click();
  await workspace.toast.getByText('Profil gespeichert').waitFor();
  await eventually(
    () => callsOf(app.calls, 'save_workspace').some(({ args }) => args.workspace.profile?.treatmentArea === 'kjp'),
    'the profile saved',
  );

  await workspace.openView('settings');
  await workspace.chooseTheme('dark');
  await workspace.chooseFontSize('large');
  assert.equal(await page.locator('button[data-font-size="large"]').getAttribute('aria-pressed'), 'true');

  await reloadAndUnlock(app);
  const root = page.locator('html');
  assert.equal(await root.getAttribute('data-theme'), 'dark');
  assert.equal(await root.getAttribute('data-font-size'), 'large');
  await workspace.openView('profile');
  assert.equal(await page.locator('#profile-name').inputValue(), 'Frau Schulz');
  assert.equal(await page.locator('#profile-salutation').inputValue(), 'Frau');
  assert.equal(await page.locator('#profile-area').inputValue(), 'kjp');

  await workspace.openView('settings');
  await workspace.chooseTheme('system');
  assert.equal(await root.getAttribute('data-theme'), null);
});

test('the consent form is saved to Downloads; the button waits until the page is opened anew', async (t) => {
  const app = await openFresh();
  t.after(() => app.close());
  const { page } = app;
  const workspace = new WorkspacePage(page);

  await workspace.openView('privacy');
  const download = page.locator('[data-action="download-consent-docx"]');
  await download.click();
  const path = join(app.home, 'Downloads', 'Einwilligung-tavrino.docx');
  await workspace.toast.getByText(`Einwilligung gespeichert: ${path}`).waitFor();
  assert.equal(existsSync(path), true);
  assert.equal(await download.isDisabled(), true);

  await page.locator('[data-action="back"]').click();
  await page.locator('.workspace-area').waitFor();
  await workspace.openView('privacy');
  assert.equal(await download.isDisabled(), false);
});
