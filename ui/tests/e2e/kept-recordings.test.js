// The kept-recordings scenarios in Chromium against the router host. The one on a full disk
// runs on a small tmpfs as the back end's data folder and is skipped where mounting is refused.
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/kept-recordings.js';
import { openChromiumApp } from './harness/shared-app.js';
import { mountSmallDisk } from './harness/small-disk.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('chromium')) continue;
  test(`chromium: ${name}`, async (t) => {
    const { models = false, env = {}, disk: needsDisk = false } = scenario.app ?? {};
    // Clean-ups run in reverse: the app (and with it the back end) ends before its disk goes.
    const cleanups = [];
    t.after(async () => {
      for (const cleanup of cleanups.reverse()) await cleanup();
    });
    const extra = {};
    const options = { models, env: { ...env } };
    if (needsDisk) {
      const disk = await mountSmallDisk();
      if (!disk) {
        t.skip('no small file system can be mounted here');
        return;
      }
      cleanups.push(() => disk.unmount());
      options.env.XDG_DATA_HOME = disk.folder;
      extra.disk = disk;
    }
    const app = await openChromiumApp(options);
    cleanups.push(() => app.close());
    await scenario({ ...app, ...extra });
  });
}
