// The recordings scenarios in Chromium (they run in the real window too).
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/recordings.js';
import { openChromiumApp } from './harness/shared-app.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('chromium')) continue;
  test(`chromium: ${name}`, async (t) => {
    const app = await openChromiumApp({ models: true });
    t.after(() => app.close());
    await scenario(app);
  });
}
