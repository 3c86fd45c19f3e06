// The scenarios of screens that claim only what happened, in the real window at its own size.
// Its downloads already go to a closed loopback port, which is the unreachable hub.
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/page-truth.js';
import { openRealWindow } from './harness/real-window.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('webkit')) continue;
  test(`real window: ${name}`, async (t) => {
    const app = await openRealWindow();
    t.after(() => app.close());
    await scenario(app);
  });
}
