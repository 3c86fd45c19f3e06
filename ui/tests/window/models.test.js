// The onboarding and a model download in the real window, from the stand-in hub.
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/models.js';
import { startStandInHub } from '../shared/stand-in-hub.js';
import { openRealWindow } from './harness/real-window.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('webkit')) continue;
  test(`real window: ${name}`, async (t) => {
    const setup = scenario.setup ?? {};
    const hub = await startStandInHub(setup.hub);
    t.after(() => hub.close());
    const app = await openRealWindow({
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
