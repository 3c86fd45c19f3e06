// The template pages' scenarios in Chromium; the same scenarios run in the real window
// (tests/window/templates.test.js).
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/templates.js';
import { openChromiumApp } from './harness/shared-app.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  test(`chromium: ${name}`, async (t) => {
    const app = await openChromiumApp();
    t.after(() => app.close());
    await scenario(app);
  });
}
