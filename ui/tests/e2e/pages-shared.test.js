// The scenarios of the sidebar's empty list and the pages shared with the real window, in Chromium.
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/pages.js';
import { openChromiumApp } from './harness/shared-app.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('chromium')) continue;
  test(`chromium: ${name}`, async (t) => {
    const app = await openChromiumApp();
    t.after(() => app.close());
    await scenario(app);
  });
}
