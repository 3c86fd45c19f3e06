// The stored-work scenarios in the real window: closing is the desktop's close request to the
// window, and the program ends by itself.
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/stored-work.js';
import { openRealWindow } from './harness/real-window.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('webkit')) continue;
  test(`real window: ${name}`, async (t) => {
    const needs = scenario.app ?? {};
    const app = await openRealWindow({ clock: Boolean(needs.clock), models: Boolean(needs.models) });
    t.after(() => app.close());
    await scenario(app);
  });
}
