// The models page against the real back end, downloading from the stand-in hub: pause, resume
// and stop are drawn from the back end's answers, and the files land where the engine looks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { callsOf, eventually, openTavrino } from './harness/tavrino-page.js';
import { startStandInHub } from '../shared/stand-in-hub.js';
import { GatePage } from './pages/gate-page.js';
import { ModelsPage } from './pages/models-page.js';

const SPEECH = 'parakeet-tdt-0-6b-v3';
const SPEECH_FILE = 'parakeet-tdt-0.6b-v3-Q4_K_M.gguf';
const DOCS = 'lfm2-5-24b-a2b-ud-iq3-xxs';
const DOCS_FILE = 'LFM2.5-24B-A2B-UD-IQ3_XXS.gguf';

async function openModels(env) {
  const app = await openTavrino({ env });
  await app.goto();
  await new GatePage(app.page).setUpAndEnter('korrekt-pferd-12');
  const models = new ModelsPage(app.page);
  await models.open();
  return { app, models };
}

const modelFile = (app, id, file) => join(app.home, 'data', 'de.tavrino.lokal', 'models', id, file);

test('a download is paused, resumed to the end and another one stopped, as the back end reports', async (t) => {
  const hub = await startStandInHub({ size: 1048576, blockMs: 40 });
  t.after(() => hub.close());
  const { app, models } = await openModels({ ...hub.env, TAVRINO_TEST_HARDWARE: 'metal' });
  t.after(() => app.close());

  assert.deepEqual(await models.actions(SPEECH), ['Herunterladen']);
  await models.button(SPEECH, 'download').click();
  await eventually(async () => (await models.actions(SPEECH)).join() === 'Pause,Stop', 'pause and stop offered');
  await eventually(async () => / von 1\.0 MB · \d+%$/.test(await models.amount(SPEECH)), 'bytes arriving');

  await models.button(SPEECH, 'pause').click();
  await eventually(async () => (await models.actions(SPEECH)).join() === 'Play,Stop', 'paused', 15000);
  const pausedAmount = await models.amount(SPEECH);
  assert.match(pausedAmount, /^\d+(\.\d)? KB von 1\.0 MB · \d+%$/);
  assert.equal(existsSync(`${modelFile(app, SPEECH, SPEECH_FILE)}.part`), true, 'partial file kept');

  await models.button(SPEECH, 'download').click();
  await eventually(async () => (await models.actions(SPEECH)).join() === 'Deinstallieren', 'installed', 30000);
  assert.match(await models.row(SPEECH).textContent(), /Installiert/);
  assert.equal(existsSync(modelFile(app, SPEECH, SPEECH_FILE)), true);
  assert.equal(callsOf(app.calls, 'download_model').length, 2);
  assert.ok(callsOf(app.calls, 'model_download_progress').length >= 1, 'polled while downloading');

  await models.button(DOCS, 'download').click();
  await eventually(async () => / von 1\.0 MB/.test(await models.amount(DOCS)), 'second download under way');
  await models.button(DOCS, 'cancel').click();
  await eventually(async () => (await models.actions(DOCS)).join() === 'Erneut versuchen', 'stopped', 15000);
  assert.equal(existsSync(`${modelFile(app, DOCS, DOCS_FILE)}.part`), false, 'partial file removed');

  // Removing asks first; the model is gone from disk and offered for download again.
  await models.button(SPEECH, 'uninstall').click();
  await app.page.locator('[data-confirmation="confirm"]').click();
  await eventually(async () => (await models.actions(SPEECH)).join() === 'Herunterladen', 'uninstalled');
  assert.equal(existsSync(modelFile(app, SPEECH, SPEECH_FILE)), false);
});

test('a stopped download while paused ends at once, and its partial file goes', async (t) => {
  const hub = await startStandInHub({ size: 1048576, blockMs: 40 });
  t.after(() => hub.close());
  const { app, models } = await openModels({ ...hub.env, TAVRINO_TEST_HARDWARE: 'metal' });
  t.after(() => app.close());

  await models.button(DOCS, 'download').click();
  await eventually(async () => / von 1\.0 MB/.test(await models.amount(DOCS)), 'bytes arriving');
  await models.button(DOCS, 'pause').click();
  await eventually(async () => (await models.actions(DOCS)).join() === 'Play,Stop', 'paused', 15000);
  await models.button(DOCS, 'cancel').click();
  await eventually(async () => (await models.actions(DOCS)).join() === 'Erneut versuchen', 'stopped');
  await eventually(() => !existsSync(`${modelFile(app, DOCS, DOCS_FILE)}.part`), 'partial file removed');
});

test('hardware that cannot run the models shows both rows "Nicht verfügbar"', async (t) => {
  const { app, models } = await openModels({ TAVRINO_TEST_HARDWARE: 'unsupported' });
  t.after(() => app.close());
  await eventually(async () => (await models.actions(DOCS)).join() === '[Nicht verfügbar]', 'documentation row unavailable');
  assert.deepEqual(await models.actions(SPEECH), ['[Nicht verfügbar]']);
  await models.hardwareError.waitFor();
  const option = app.page.locator('[data-ram="16"]');
  assert.equal(await option.isDisabled(), true);
  assert.equal(await option.getAttribute('title'), 'Nicht verfügbar: Unified Memory erkannt 0 GB');
});
