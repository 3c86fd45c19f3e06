// The sidebar's empty list and the storage, privacy and settings pages in the real window.
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/pages.js';
import { openRealWindow } from './harness/real-window.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('webkit')) continue;
  test(`real window: ${name}`, async (t) => {
    const app = await openRealWindow();
    t.after(() => app.close());
    await scenario(app);
  });
}
