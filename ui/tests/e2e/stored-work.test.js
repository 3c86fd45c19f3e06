// The stored-work scenarios in Chromium against the router host. A full disk is a small tmpfs
// mounted as the back end's data folder; where mounting is refused that scenario is skipped.
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/stored-work.js';
import { openChromiumApp } from './harness/shared-app.js';
import { mountSmallDisk } from './harness/small-disk.js';

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('chromium')) continue;
  test(`chromium: ${name}`, async (t) => {
    const needs = scenario.app ?? {};
    // Clean-ups run in reverse: the app (and with it the back end) ends before its disk goes.
    const cleanups = [];
    t.after(async () => {
      for (const cleanup of cleanups.reverse()) await cleanup();
    });
    const options = { clock: Boolean(needs.clock), models: Boolean(needs.models), env: { ...needs.env } };
    let disk = null;
    if (needs.disk) {
      disk = await mountSmallDisk();
      if (!disk) {
        t.skip('no small file system can be mounted here');
        return;
      }
      cleanups.push(() => disk.unmount());
      options.env.XDG_DATA_HOME = disk.folder;
    }
    const app = await openChromiumApp(options);
    cleanups.push(() => app.close());
    await scenario({ ...app, disk, ...(disk ? { dataFolder: `${disk.folder}/de.tavrino.lokal` } : {}) });
  });
}
