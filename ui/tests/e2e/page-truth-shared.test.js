// The scenarios of screens that claim only what happened, in Chromium against the router host.
// A full disk is a small tmpfs mounted as the back end's data folder: mounting needs root (or a
// kernel that lets this user mount), so that scenario is skipped where the mount is refused.
import { test } from 'node:test';
import { execFile } from 'node:child_process';
import { mkdtemp, open, rm, rmdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import * as scenarios from '../shared/scenarios/page-truth.js';
import { startStandInHub } from '../shared/stand-in-hub.js';
import { openChromiumApp } from './harness/shared-app.js';

const run = promisify(execFile);
// Room for the vault, the workspace and its temporary copy; the filler takes the rest.
const DISK_SIZE = '4m';

async function mountSmallDisk() {
  const folder = await mkdtemp(join(tmpdir(), 'tavrino-small-disk-'));
  try {
    await run('mount', ['-t', 'tmpfs', '-o', `size=${DISK_SIZE},mode=0700`, 'tavrino-test', folder]);
  } catch {
    await rmdir(folder);
    return null;
  }
  const filler = join(folder, 'filler');
  return {
    folder,
    // Writes until the file system refuses: the next save fails with "No space left on device".
    async fill() {
      const file = await open(filler, 'a');
      const block = Buffer.alloc(65536, 1);
      try {
        for (;;) await file.write(block);
      } catch (error) {
        if (error.code !== 'ENOSPC') throw error;
      } finally {
        await file.close();
      }
    },
    async free() {
      await rm(filler, { force: true });
    },
    async unmount() {
      await run('umount', [folder]).catch(() => run('umount', ['-l', folder]));
      await rmdir(folder);
    },
  };
}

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
