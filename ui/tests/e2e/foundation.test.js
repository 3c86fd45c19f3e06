// The foundation's scenarios in Chromium (they run in the real window too), and the gate's
// double submit, which only the command log shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as foundation from '../shared/scenarios/foundation.js';
import * as vault from '../shared/scenarios/vault.js';
import { Gate } from '../shared/pages/gate.js';
import { PASSWORD } from '../shared/seed.js';
import { openChromiumApp } from './harness/shared-app.js';
import { callsOf, eventually } from './harness/tavrino-page.js';

for (const [name, scenario] of Object.entries({ ...foundation, ...vault })) {
  if (scenario.engines && !scenario.engines.includes('chromium')) continue;
  test(`chromium: ${name}`, async (t) => {
    const app = await openChromiumApp();
    t.after(() => app.close());
    await scenario(app);
  });
}

test('chromium: a second submit while the first is on its way unlocks and loads once', async (t) => {
  const app = await openChromiumApp();
  t.after(() => app.close());
  const { driver, calls } = app;
  const gate = new Gate(driver);
  await gate.setUpAndEnter(PASSWORD);
  await eventually(() => callsOf(calls, 'save_workspace').length === 1, 'the first save');
  await driver.reload();
  await driver.waitFor(gate.screen('unlock'));
  const loads = callsOf(calls, 'load_workspace').length;
  await driver.fill('#vault-password', PASSWORD);
  // Enter twice in a row, faster than the key derivation answers.
  await driver.evaluate(() => {
    const form = document.querySelector('[data-gate-form]');
    form.requestSubmit();
    form.requestSubmit();
  });
  await driver.waitFor('.app-shell');
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(callsOf(calls, 'unlock_vault').length, 1);
  assert.equal(callsOf(calls, 'load_workspace').length - loads, 1);
});
