// The foundation's scenarios in the real window: the test build's program under Xvfb, driven
// through WebKitWebDriver. The same scenarios run in Chromium (tests/e2e/foundation.test.js).
import { test } from 'node:test';
import * as foundation from '../shared/scenarios/foundation.js';
import * as vault from '../shared/scenarios/vault.js';
import { openRealWindow } from './harness/real-window.js';

for (const [name, scenario] of Object.entries({ ...foundation, ...vault })) {
  if (scenario.engines && !scenario.engines.includes('webkit')) continue;
  test(`real window: ${name}`, async (t) => {
    const app = await openRealWindow();
    t.after(() => app.close());
    await scenario(app);
  });
}
