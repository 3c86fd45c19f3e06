// A page whose vault was set up through the page and whose workspace was then stored behind its
// back, unlocked again so that it loads that workspace.
import assert from 'node:assert/strict';
import { callsOf, eventually, openTavrino } from './tavrino-page.js';
import { GatePage } from '../pages/gate-page.js';
import { WorkspacePage } from '../pages/workspace-page.js';

import { PASSWORD, recording } from '../../shared/seed.js';

export { PASSWORD, recording };

// Sets the vault up through the page, stores the given recordings behind its back and unlocks
// a reloaded page, which then loads them.
export async function openWith(recordings, { waitForShell = true } = {}) {
  const app = await openTavrino();
  const gate = new GatePage(app.page);
  await app.goto();
  await gate.setUpAndEnter(PASSWORD);
  await eventually(() => callsOf(app.calls, 'save_workspace').length === 1, 'the first save');
  const { args, answer } = callsOf(app.calls, 'save_workspace')[0];
  // The back end may finish two saves in either order: the seed is sent only after the page's
  // own first save has been answered, or that save could land last and drop the seed.
  await answer;
  const stored = await app.host.call('save_workspace', { workspace: { ...args.workspace, recordings } });
  assert.ok(!('error' in stored), stored.error);
  await app.page.reload();
  await gate.unlock(PASSWORD);
  if (waitForShell) await new WorkspacePage(app.page).shell.waitFor();
  return app;
}
