// The regeneration scenarios in the real window; the same scenarios run in Chromium
// (tests/e2e/regenerated-documents.test.js).
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/regenerated-documents.js';
import { openRealWindow } from './harness/real-window.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('webkit')) continue;
  test(`real window: ${name}`, async (t) => {
    const app = await openRealWindow(scenario.appOptions ?? {});
    t.after(() => app.close());
    await scenario(app);
  });
}
