// The scenarios of reports through retries, reloads, locks and a busy engine, in the real window
// (they run in Chromium too).
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/report-truth.js';
import { standInModel } from '../shared/stand-in-model.js';
import { openRealWindow } from './harness/real-window.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('webkit')) continue;
  test(`real window: ${name}`, async (t) => {
    const model = await standInModel(scenario.model);
    t.after(() => model.close());
    const app = await openRealWindow({ models: true, ...scenario.appOptions, env: model.env });
    t.after(() => app.close());
    await scenario({ ...app, model });
  });
}
