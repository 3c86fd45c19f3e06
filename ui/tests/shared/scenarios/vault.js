// The vault gate end to end: set up, lock from the menu, unlock with the recovery key through
// the page's prompt.
import assert from 'node:assert/strict';
import { Gate } from '../pages/gate.js';
import { SHELL, Workspace } from '../pages/workspace.js';
import { PASSWORD } from '../seed.js';

export async function setUpLockAndUnlockWithTheRecoveryKey({ driver }) {
  const gate = new Gate(driver);
  const workspace = new Workspace(driver);
  const key = await gate.setUpAndEnter(PASSWORD);
  assert.match(key, /^[0-9a-f]{64}$/);
  await workspace.lock();
  assert.equal(await driver.count(SHELL), 0);
  await gate.unlockWithRecovery(key);
  await driver.waitFor(SHELL);
  assert.equal(await driver.count('[data-gate-screen]'), 0);
}
