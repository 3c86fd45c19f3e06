// The kept-recordings scenarios in the real window (those not tied to Chromium or to a small
// file system).
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/kept-recordings.js';
import { openRealWindow } from './harness/real-window.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('webkit')) continue;
  test(`real window: ${name}`, async (t) => {
    const { models = false, env = {} } = scenario.app ?? {};
    const app = await openRealWindow({ models, env });
    t.after(() => app.close());
    await scenario(app);
  });
}
