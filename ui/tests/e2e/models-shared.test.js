// The scenarios of the onboarding and model downloads shared with the real window, in Chromium.
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/models.js';
import { startStandInHub } from '../shared/stand-in-hub.js';
import { openChromiumApp } from './harness/shared-app.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('chromium')) continue;
  test(`chromium: ${name}`, async (t) => {
    const hub = await startStandInHub();
    t.after(() => hub.close());
    const app = await openChromiumApp({ onboarding: true, env: hub.env });
    t.after(() => app.close());
    await scenario(app);
  });
}
