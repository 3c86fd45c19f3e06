// The kept-work scenarios in Chromium (those not tied to the real window run there too).
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/kept-work.js';
import { INVOKE_PATH } from './harness/page-server.js';
import { openChromiumApp } from './harness/shared-app.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('chromium')) continue;
  test(`chromium: ${name}`, async (t) => {
    const app = await openChromiumApp(scenario.appOptions ?? {});
    t.after(() => app.close());
    // Holds each call of the named command back for `ms` on its way to the back end.
    const slowDown = (command, ms) =>
      app.page.route(`**${INVOKE_PATH}`, async (route) => {
        if (route.request().postDataBuffer()?.includes(`"cmd":"${command}"`)) await new Promise((resolve) => setTimeout(resolve, ms));
        await route.continue();
      });
    await scenario({ ...app, slowDown });
  });
}
