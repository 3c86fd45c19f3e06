import { test } from 'node:test';
import assert from 'node:assert/strict';
import { WorkspaceSaver, retryDelay } from '../../src/workspace/workspace-saver.js';
import { FakeClock, settle } from './support/fake-clock.js';

function setUp({ fail = () => false } = {}) {
  const clock = new FakeClock();
  const document = { recordings: [], userName: 'A' };
  const saves = [];
  let cleaned = 0;
  let release = null;
  let hold = false;
  const saver = new WorkspaceSaver({
    snapshot: () => document,
    save: (doc) => {
      saves.push({ at: clock.now, text: JSON.stringify(doc) });
      const attempt = saves.length;
      const finish = () => (fail(attempt) ? Promise.reject(new Error(`failed ${attempt}`)) : Promise.resolve(null));
      if (!hold) return finish();
      return new Promise((resolve, reject) => {
        release = () => finish().then(resolve, reject);
      });
    },
    afterSuccess: () => {
      cleaned += 1;
    },
    timers: clock,
  });
  return {
    clock,
    document,
    saves,
    saver,
    cleaned: () => cleaned,
    holdSaves: () => {
      hold = true;
    },
    release: () => release(),
  };
}

test('saves 300 ms after the last of several requests', async () => {
  const { clock, saver, saves } = setUp();
  saver.schedule();
  await clock.advance(200);
  saver.schedule();
  await clock.advance(299);
  assert.equal(saves.length, 0);
  await clock.advance(1);
  assert.deepEqual(saves.map((s) => s.at), [500]);
});

test('changes that keep coming are saved at the latest 2 s after the first', async () => {
  const { clock, saver, saves, document } = setUp();
  for (let at = 0; at < 5000; at += 200) {
    document.userName = `A${at}`;
    saver.schedule();
    await clock.advance(200);
  }
  assert.deepEqual(saves.map((s) => s.at), [2000, 4000]);
  await clock.advance(300);
  assert.deepEqual(saves.map((s) => s.at), [2000, 4000, 5100]);
});

test('an unchanged document is not saved again; a primed one not at all', async () => {
  const { clock, saver, saves, document, cleaned } = setUp();
  saver.prime(document);
  assert.equal(await saver.flush(), false);
  document.userName = 'B';
  assert.equal(await saver.flush(), true);
  assert.equal(cleaned(), 1, 'the legacy key is removed after a successful save');
  saver.schedule();
  await clock.advance(300);
  assert.equal(saves.length, 1);
  saver.markDirty();
  assert.equal(await saver.flush(), true);
  assert.equal(saves.length, 2);
});

test('failed saves are retried after 1, 2, 4, 8, 16 and then every 30 s', async () => {
  assert.deepEqual([1, 2, 3, 4, 5, 6, 7, 20].map(retryDelay), [1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000]);
  const { clock, saver, saves, cleaned } = setUp({ fail: (attempt) => attempt <= 7 });
  saver.schedule();
  await clock.advance(300 + 1000 + 2000 + 4000 + 8000 + 16000 + 30000 + 30000);
  const gaps = saves.slice(1).map((s, i) => s.at - saves[i].at);
  assert.deepEqual(gaps, [1000, 2000, 4000, 8000, 16000, 30000, 30000]);
  assert.equal(cleaned(), 1);
  await clock.advance(120000);
  assert.equal(saves.length, 8, 'after a success nothing more is tried');
});

test('flush passes a failure on and a newer change replaces the retry by the debounce', async () => {
  const { clock, saver, saves, document } = setUp({ fail: (attempt) => attempt === 1 });
  await assert.rejects(saver.flush(), /failed 1/);
  assert.deepEqual(clock.pendingTimers, [1000]);
  document.userName = 'C';
  saver.schedule();
  assert.deepEqual(clock.pendingTimers, [300, 2000], 'the debounce, and the latest save');
  await clock.advance(300);
  assert.equal(saves.length, 2);
  assert.match(saves[1].text, /"C"/);
});

test('a change during a save causes exactly one more save, never two at once', async () => {
  const { clock, saver, saves, document, holdSaves, release } = setUp();
  holdSaves();
  const first = saver.flush();
  await settle();
  document.userName = 'während';
  const second = saver.flush();
  saver.schedule();
  await clock.advance(1000);
  assert.equal(saves.length, 1, 'the second save waits for the one in flight');
  release();
  assert.equal(await first, true);
  await settle();
  release();
  assert.equal(await second, true);
  await clock.advance(5000);
  assert.equal(saves.length, 2);
  assert.match(saves[1].text, /während/);
});

test('a change during a save with nobody flushing again is saved once afterwards', async () => {
  const { clock, saver, saves, document, holdSaves, release } = setUp();
  holdSaves();
  const first = saver.flush();
  await settle();
  document.userName = 'neu';
  release();
  await first;
  await clock.advance(299);
  assert.equal(saves.length, 1);
  await clock.advance(1);
  assert.equal(saves.length, 2);
  release();
  await clock.advance(10000);
  assert.equal(saves.length, 2);
});
