// The scenarios of the onboarding and model downloads shared with the real window, in Chromium.
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/models.js';
import { startStandInHub } from '../shared/stand-in-hub.js';
import { openChromiumApp } from './harness/shared-app.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('chromium')) continue;
  test(`chromium: ${name}`, async (t) => {
    const setup = scenario.setup ?? {};
    const hub = await startStandInHub(setup.hub);
    t.after(() => hub.close());
    const app = await openChromiumApp({
      onboarding: setup.onboarding ?? true,
      models: setup.models,
      hardware: setup.hardware,
      env: hub.env,
    });
    t.after(() => app.close());
    app.hub = hub;
    await scenario(app);
  });
}
