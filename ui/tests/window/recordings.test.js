// The recordings scenarios in the real window (they run in Chromium too).
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/recordings.js';
import { openRealWindow } from './harness/real-window.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('webkit')) continue;
  test(`real window: ${name}`, async (t) => {
    const app = await openRealWindow({ models: true });
    t.after(() => app.close());
    await scenario(app);
  });
}
