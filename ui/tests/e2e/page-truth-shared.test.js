// The scenarios of screens that claim only what happened, in Chromium against the router host.
// A full disk is a small tmpfs mounted as the back end's data folder: mounting needs root (or a
// kernel that lets this user mount), so that scenario is skipped where the mount is refused.
import { test } from 'node:test';
import * as scenarios from '../shared/scenarios/page-truth.js';
import { startStandInHub } from '../shared/stand-in-hub.js';
import { openChromiumApp } from './harness/shared-app.js';
import { mountSmallDisk } from './harness/small-disk.js';

// What a scenario's `app` asks for, as options of the Chromium app plus what the scenario gets.
// Clean-ups run in reverse: the app (and with it the back end) ends before its disk goes.
async function prepare(cleanups, needs = {}) {
  const options = {};
  const extra = {};
  if (needs.models) options.models = true;
  if (needs.hub === 'unreachable') {
    // A hub that was there and is gone: its address and certificate stay valid, nobody answers.
    const hub = await startStandInHub();
    await hub.close();
    options.env = { ...hub.env };
  }
  if (needs.disk) {
    const disk = await mountSmallDisk();
    if (!disk) return null;
    cleanups.push(() => disk.unmount());
    options.env = { ...options.env, XDG_DATA_HOME: disk.folder };
    extra.disk = disk;
  }
  return { options, extra };
}

for (const [name, scenario] of Object.entries(scenarios)) {
  if (scenario.engines && !scenario.engines.includes('chromium')) continue;
  test(`chromium: ${name}`, async (t) => {
    const cleanups = [];
    t.after(async () => {
      for (const cleanup of cleanups.reverse()) await cleanup();
    });
    const prepared = await prepare(cleanups, scenario.app);
    if (!prepared) {
      t.skip('no small file system can be mounted here');
      return;
    }
    const app = await openChromiumApp(prepared.options);
    cleanups.push(() => app.close());
    await scenario({ ...app, ...prepared.extra });
  });
}
