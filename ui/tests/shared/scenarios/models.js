// The first start's onboarding with a model download from the stand-in hub. The app is opened
// with the onboarding kept and the back end pointed at the hub.
import assert from 'node:assert/strict';
import { eventually } from '../eventually.js';
import { Gate } from '../pages/gate.js';
import { Models, ONBOARDING, ONBOARDING_NAME, Onboarding } from '../pages/models.js';
import { PASSWORD } from '../seed.js';

const SPEECH = 'parakeet-tdt-0-6b-v3';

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
  await onboarding.press('onboarding-download-transcription');
  await onboarding.press('finish-onboarding');
  await driver.waitFor(ONBOARDING, { state: 'detached' });
  assert.equal(await driver.evaluate(() => localStorage.getItem('tavrino-onboarding-complete')), 'true');

  const models = new Models(driver);
  await models.open();
  await eventually(async () => (await models.actions(SPEECH)).join() === 'Deinstallieren', 'the model installed', 60000);

  await driver.reload();
  await new Gate(driver).unlock(PASSWORD);
  await driver.waitFor('.app-shell');
  assert.equal(await driver.count(ONBOARDING), 0);
  await models.open();
  assert.deepEqual(await models.actions(SPEECH), ['Deinstallieren'], 'installed models listed at start');
}
