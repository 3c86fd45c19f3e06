// The template pages' scenarios in the real window; the same scenarios run in Chromium
// (tests/e2e/templates.test.js).
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/templates.js';
import { openRealWindow } from './harness/real-window.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  test(`real window: ${name}`, async (t) => {
    const app = await openRealWindow();
    t.after(() => app.close());
    await scenario(app);
  });
}
