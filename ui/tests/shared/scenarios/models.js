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
import { Workspace } from '../pages/workspace.js';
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

const FAILED_DOWNLOAD = 'Download fehlgeschlagen. Bitte Internetverbindung und Speicherplatz prüfen.';

// A mark that a reload of the page would wipe out.
const markThePage = (driver) => driver.evaluate(() => {
  window.__sameDocument = true;
});
const samePageUnchanged = (driver) => driver.evaluate(() => window.__sameDocument === true && location.search === '');

function profileOf(workspace) {
  return JSON.stringify(workspace ?? null);
}

// Enter in a form's field answers as the form's own button does; the page is never loaded anew
// with the typed values in its address.
export async function enterInAFormKeepsThePage({ driver }) {
  const onboarding = new Onboarding(driver);
  const workspace = new Workspace(driver);
  await new Gate(driver).setUpAndEnter(PASSWORD);
  await onboarding.toProfileScreen();
  await markThePage(driver);
  await driver.fill(ONBOARDING_NAME, 'Dr. Weber');
  await driver.focus(ONBOARDING_NAME);
  await driver.press('Enter');
  await driver.waitFor(ONBOARDING, { state: 'detached' });
  assert.equal(await samePageUnchanged(driver), true, 'Enter finished the set-up in place');
  assert.equal(await driver.evaluate(() => localStorage.getItem('tavrino-onboarding-complete')), 'true');

  await workspace.openLocalMenu();
  await driver.click('[data-local="profile"]');
  await eventually(async () => (await driver.evaluate(() => document.querySelector('#profile-name')?.value)) === 'Dr. Weber', 'the name stored');
  await driver.fill('#profile-name', 'Dr. Weber-Lange');
  await driver.focus('#profile-name');
  await driver.press('Enter');
  await eventually(async () => profileOf(await workspace.storedWorkspace()).includes('Dr. Weber-Lange'), 'Enter saved the profile');
  assert.equal(await samePageUnchanged(driver), true);
}

// The window refuses to leave the page's document, also for a form the page did not draw.
export async function theWindowStaysOnThePage({ driver }) {
  await new Gate(driver).setUpAndEnter(PASSWORD);
  await markThePage(driver);
  await driver.evaluate(() => {
    const form = document.createElement('form');
    form.action = '/';
    const field = document.createElement('input');
    field.name = 'name';
    field.value = 'Dr. Weber';
    form.append(field);
    document.body.append(form);
    HTMLFormElement.prototype.submit.call(form);
  });
  // A navigation allowed would have replaced the document within this time.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.equal(await samePageUnchanged(driver), true);
  await driver.waitFor('.app-shell');
}
theWindowStaysOnThePage.engines = ['webkit'];

// A lock reloads the page while the back end downloads: the reloaded models page shows the
// download as it is, pauses it for real, and tells a hub failure that happens afterwards.
export async function aLockDuringADownloadKeepsTheModelsPageTrue({ driver, hub }) {
  const gate = new Gate(driver);
  const models = new Models(driver);
  const workspace = new Workspace(driver);
  const lockAndReturn = async () => {
    await workspace.lock();
    await gate.unlock(PASSWORD);
    await workspace.waitForShell();
    await models.open();
  };
  const bytesArrive = (id) => eventually(async () => / von 1\.0 MB · \d+%$/.test((await models.amount(id)) ?? ''), `${id} receiving`);
  await gate.setUpAndEnter(PASSWORD);
  await models.open();

  await driver.click(models.button(SPEECH, 'download'));
  await bytesArrive(SPEECH);
  // Held between blocks, as in a retry wait: nothing moves while the page reloads.
  await hub.hold();
  await lockAndReturn();
  await models.waitActions(SPEECH, ['Pause', 'Stop']);
  assert.match(await models.amount(SPEECH), / von 1\.0 MB · \d+%$/);
  await driver.click(models.button(SPEECH, 'pause'));
  await models.waitActions(SPEECH, ['[Pausiert …]']);
  await hub.release();
  await models.waitActions(SPEECH, ['Play', 'Stop']);
  await driver.click(models.button(SPEECH, 'download'));
  await models.waitInstalled(SPEECH);

  await driver.click(models.button(DOCUMENTATION, 'download'));
  await bytesArrive(DOCUMENTATION);
  await hub.hold();
  await lockAndReturn();
  await models.waitActions(DOCUMENTATION, ['Pause', 'Stop']);
  await hub.fail();
  await models.waitActions(DOCUMENTATION, ['Erneut versuchen'], 30000);
  assert.equal(await models.errorText(DOCUMENTATION), FAILED_DOWNLOAD);
  await hub.release();
  await hub.recover();
  await driver.click(models.button(DOCUMENTATION, 'download'));
  await models.waitInstalled(DOCUMENTATION);
}
aLockDuringADownloadKeepsTheModelsPageTrue.setup = { hub: { size: 1048576, blockMs: 20 }, onboarding: false };

// The back end's check of a finished file is drawn as a check: the bar stays full, the row
// reads "Prüft" with the check's percent, and neither pause nor stop is offered.
export async function theCheckOfADownloadIsNoRestart(app) {
  const { driver, hub } = app;
  const models = new Models(driver);
  await new Gate(driver).setUpAndEnter(PASSWORD);
  await models.open();
  await driver.click(models.button(SPEECH, 'download'));
  await eventually(async () => / von 1\.0 MB · \d+%$/.test((await models.amount(SPEECH)) ?? ''), 'bytes arriving');
  await hub.hold();
  await app.deliverEvent('model-download-progress', {
    model_id: SPEECH,
    phase: 'verifying',
    file: 'parakeet-tdt-0.6b-v3-Q4_K_M.gguf',
    downloaded_bytes: 0,
    total_bytes: 1048576,
  });
  await models.waitActions(SPEECH, ['[Prüft 0%]', '[Pause]', '[Stop]']);
  assert.equal(await models.amount(SPEECH), '1.0 MB von 1.0 MB · 100%');
  assert.equal(await driver.attribute(`[data-model-row="${SPEECH}"] [data-model-bar]`, 'aria-valuenow'), '100');
  await hub.release();
  await models.waitInstalled(SPEECH);
}
theCheckOfADownloadIsNoRestart.engines = ['chromium'];
theCheckOfADownloadIsNoRestart.setup = { hub: { size: 1048576, blockMs: 20 }, onboarding: false };

// Installed models are shown as installed in the onboarding, and nothing is downloaded again,
// even with the hub unreachable.
export async function theOnboardingKnowsInstalledModels(app) {
  const { driver, hub } = app;
  const onboarding = new Onboarding(driver);
  await hub.fail();
  await new Gate(driver).setUpAndEnter(PASSWORD);
  await onboarding.toProfileScreen();
  await eventually(
    async () => (await onboarding.modelOffers()).join() === '(Transkriptionsmodell installiert),(Dokumentationsmodell installiert)',
    'both models shown as installed',
  );
  await driver.fill(ONBOARDING_NAME, 'Dr. Weber');
  await onboarding.press('finish-onboarding');
  await driver.waitFor(ONBOARDING, { state: 'detached' });
  const models = new Models(driver);
  await models.open();
  for (const id of [SPEECH, DOCUMENTATION]) assert.deepEqual(await models.actions(id), ['Deinstallieren']);
  assert.equal(app.calls.filter((call) => call.cmd === 'download_model').length, 0);
}
theOnboardingKnowsInstalledModels.engines = ['chromium'];
theOnboardingKnowsInstalledModels.setup = { models: true };

// Where the models page says "Nicht verfügbar", the onboarding starts no download either.
export async function theOnboardingOffersWhatTheHardwareRuns(app) {
  const { driver } = app;
  const onboarding = new Onboarding(driver);
  await new Gate(driver).setUpAndEnter(PASSWORD);
  await onboarding.toProfileScreen();
  await eventually(
    async () =>
      (await onboarding.modelOffers()).join() === '[Transkriptionsmodell nicht verfügbar],[Dokumentationsmodell nicht verfügbar]',
    'both offers disabled',
  );
  await driver.evaluate(() => document.querySelectorAll('[data-onboarding] [data-onboarding-model-state]').forEach((button) => button.click()));
  assert.equal(app.calls.filter((call) => call.cmd === 'download_model').length, 0);
}
theOnboardingOffersWhatTheHardwareRuns.engines = ['chromium'];
theOnboardingOffersWhatTheHardwareRuns.setup = { hardware: 'unsupported' };

// The profile screen edits a draft: "Zurück" keeps what was typed on screen, and skipping
// leaves the stored profile as it was.
export async function theOnboardingStoresTheProfileOnlyWhenFinished(app) {
  const { driver } = app;
  const onboarding = new Onboarding(driver);
  const workspace = new Workspace(driver);
  await new Gate(driver).setUpAndEnter(PASSWORD);
  await onboarding.toProfileScreen();
  await driver.fill(ONBOARDING_NAME, 'Dr. Hal');
  await onboarding.press('onboarding-back');
  await onboarding.press('onboarding-next');
  await driver.waitFor(ONBOARDING_NAME);
  assert.equal(await driver.evaluate(() => document.querySelector('#onboarding-profile-name').value), 'Dr. Hal');
  await onboarding.press('onboarding-back');
  await onboarding.press('onboarding-back');
  await onboarding.press('finish-onboarding');
  await driver.waitFor(ONBOARDING, { state: 'detached' });
  await workspace.openLocalMenu();
  await driver.click('[data-local="profile"]');
  await driver.waitFor('#profile-name');
  assert.equal(await driver.evaluate(() => document.querySelector('#profile-name').value), '');
  assert.equal(profileOf(await workspace.storedWorkspace()).includes('Dr. Hal'), false);
}
theOnboardingStoresTheProfileOnlyWhenFinished.engines = ['chromium'];
