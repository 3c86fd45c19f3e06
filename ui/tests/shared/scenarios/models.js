// The first start's onboarding with a model download from the stand-in hub. The app is opened
// with the onboarding kept and the back end pointed at the hub.
import assert from 'node:assert/strict';
import { eventually } from '../eventually.js';
import { Gate } from '../pages/gate.js';
import {
  DOCUMENTATION_MODEL as DOCUMENTATION,
  HELD,
  Models,
  ONBOARDING,
  ONBOARDING_NAME,
  Onboarding,
  SPEECH_MODEL as SPEECH,
} from '../pages/models.js';
import { Settings } from '../pages/settings.js';
import { PASSWORD } from '../seed.js';

// The profile screen refuses a blank name; finished, the onboarding stays away after a reload,
// and the transcription model its button started is installed.
export async function onboardingWithADownload({ driver }) {
  const onboarding = new Onboarding(driver);
  await new Gate(driver).setUpAndEnter(PASSWORD);
  await driver.waitFor(ONBOARDING);
  assert.equal(await onboarding.step(), 0);
  await onboarding.press('onboarding-next');
  await onboarding.press('onboarding-next');
  await driver.waitFor(ONBOARDING_NAME);
  assert.equal(await onboarding.step(), 2);

  await driver.fill(ONBOARDING_NAME, '   ');
  await onboarding.press('finish-onboarding');
  assert.equal(await driver.count(ONBOARDING), 1, 'still open without a name');
  assert.equal(await driver.evaluate(() => document.activeElement?.id), 'onboarding-profile-name');
  assert.notEqual(await driver.evaluate(() => document.querySelector('#onboarding-profile-name').validationMessage), '');

  await driver.fill(ONBOARDING_NAME, 'Dr. Weber');
  // Held as a person holds a button, while leaving the name field redraws the dialog.
  await onboarding.press('onboarding-download-transcription', HELD);
  await onboarding.press('finish-onboarding');
  await driver.waitFor(ONBOARDING, { state: 'detached' });
  assert.equal(await driver.evaluate(() => localStorage.getItem('tavrino-onboarding-complete')), 'true');

  const models = new Models(driver);
  await models.open();
  await models.waitInstalled(SPEECH);

  await driver.reload();
  const gate = new Gate(driver);
  await driver.waitFor(gate.screen('unlock'));
  await gate.unlock(PASSWORD);
  await driver.waitFor('.app-shell');
  assert.equal(await driver.count(ONBOARDING), 0);
  await models.open();
  assert.deepEqual(await models.actions(SPEECH), ['Deinstallieren'], 'installed models listed at start');
}

// First start to a configured workspace and a restart of the program: the vault, both model
// downloads from the onboarding, the profile, the theme and the text size all last.
export async function firstStartThroughARestart(app) {
  const { driver } = app;
  const onboarding = new Onboarding(driver);
  const models = new Models(driver);
  await new Gate(driver).setUpAndEnter(PASSWORD);
  await onboarding.completeWithBothDownloads('Frau Dr. Lange');

  await models.open();
  for (const id of [SPEECH, DOCUMENTATION]) await models.waitInstalled(id);
  const settings = new Settings(driver);
  await settings.open();
  const titleSize = () => driver.evaluate(() => parseFloat(getComputedStyle(document.querySelector('.sidebar-title')).fontSize));
  const normalSize = await titleSize();
  await settings.chooseTheme('dark');
  await settings.chooseFontSize('large');

  await app.restart();
  const gate = new Gate(driver);
  await driver.waitFor(gate.screen('unlock'));
  await gate.unlock(PASSWORD);
  await driver.waitFor('.app-shell');
  assert.equal(await driver.count(ONBOARDING), 0, 'the onboarding stays done');
  assert.equal(await settings.theme(), 'dark');
  assert.equal(await driver.attribute('html', 'data-font-size'), 'large');
  assert.ok(Math.abs((await titleSize()) / normalSize - 1.12) < 0.01, 'the text is 12 % larger');
  // Every click below lands on the element WebDriver aims at, in large text.
  await models.open();
  assert.deepEqual(await models.actions(SPEECH), ['Deinstallieren']);
  assert.deepEqual(await models.actions(DOCUMENTATION), ['Deinstallieren']);
  await driver.click('[data-action="toggle-local-menu"]');
  await driver.click('[data-local="profile"]');
  await eventually(
    async () => (await driver.evaluate(() => document.querySelector('#profile-name')?.value)) === 'Frau Dr. Lange',
    'the profile kept',
  );
  await driver.click('[data-action="toggle-local-menu"]');
  await driver.click('[data-local="settings"]');
  await eventually(
    async () => (await driver.attribute('button[data-font-size="large"]', 'aria-pressed')) === 'true',
    '"Groß" pressed',
  );
}
firstStartThroughARestart.engines = ['webkit'];
