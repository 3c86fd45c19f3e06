// The scenarios of reports through retries, reloads, locks and a busy engine, in Chromium (they
// run in the real window too).
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/report-truth.js';
import { standInModel } from '../shared/stand-in-model.js';
import { openChromiumApp } from './harness/shared-app.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('chromium')) continue;
  test(`chromium: ${name}`, async (t) => {
    const model = await standInModel(scenario.model);
    t.after(() => model.close());
    const app = await openChromiumApp({ models: true, ...scenario.appOptions, env: model.env });
    t.after(() => app.close());
    await scenario({ ...app, model });
  });
}
