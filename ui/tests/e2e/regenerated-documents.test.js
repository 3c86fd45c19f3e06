// The regeneration scenarios in Chromium; the same scenarios run in the real window
// (tests/window/regenerated-documents.test.js).
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/regenerated-documents.js';
import { openChromiumApp } from './harness/shared-app.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('chromium')) continue;
  test(`chromium: ${name}`, async (t) => {
    const app = await openChromiumApp(scenario.appOptions ?? {});
    t.after(() => app.close());
    await scenario(app);
  });
}
