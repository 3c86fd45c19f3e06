// The kept-work scenarios in the real window (those not tied to Chromium's call log).
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/kept-work.js';
import { openRealWindow } from './harness/real-window.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('webkit')) continue;
  test(`real window: ${name}`, async (t) => {
    const app = await openRealWindow(scenario.appOptions ?? {});
    t.after(() => app.close());
    await scenario(app);
  });
}
