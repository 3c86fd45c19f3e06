import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAudioDuration, durationFromSeconds } from '../../src/features/recordings/audio-duration.js';

// A document whose audio element settles the way each case asks.
function standIns() {
  const log = [];
  const timers = [];
  let element = null;
  const document = {
    createElement: () => {
      const listeners = {};
      element = {
        duration: NaN,
        addEventListener: (name, listener) => (listeners[name] = listener),
        removeAttribute: () => {},
        remove: () => log.push('removed'),
        fire: (name, duration) => {
          element.duration = duration;
          listeners[name]?.();
        },
      };
      return element;
    },
    body: { append: () => log.push('appended') },
  };
  const URL = { createObjectURL: () => 'blob:1', revokeObjectURL: (address) => log.push(`revoked ${address}`) };
  const clock = {
    setTimeout: (callback, ms) => timers.push({ callback, ms }) - 1,
    clearTimeout: (handle) => (timers[handle] = null),
  };
  return { log, timers, document, URL, clock, element: () => element };
}

test('durations of chosen files', async () => {
  const cases = [
    { name: 'metadata', settle: (s) => s.element().fire('loadedmetadata', 425.4), text: '07:05' },
    { name: 'load error', settle: (s) => s.element().fire('error', NaN), text: '' },
    { name: 'metadata never loads: 5 seconds', settle: (s) => s.timers[0].callback(), text: '' },
    { name: 'an hour and a quarter', settle: (s) => s.element().fire('loadedmetadata', 4500), text: '75:00' },
  ];
  for (const item of cases) {
    const s = standIns();
    const durationOf = createAudioDuration({
      recordedDurations: new WeakMap(),
      document: s.document,
      URL: s.URL,
      timers: s.clock,
    });
    const pending = durationOf({});
    assert.equal(s.timers[0].ms, 5000);
    item.settle(s);
    assert.equal(await pending, item.text, item.name);
    assert.deepEqual(s.log, ['appended', 'revoked blob:1', 'removed'], item.name);
  }
});

test('a recorded file keeps the duration its recording measured', async () => {
  const file = {};
  const recordedDurations = new WeakMap([[file, '00:00']]);
  const durationOf = createAudioDuration({ recordedDurations, document: null, URL: null });
  assert.equal(await durationOf(file), '00:00');
  assert.deepEqual([0, -3, Infinity, 0.4, 0.5].map(durationFromSeconds), ['', '', '', '', '00:01']);
});
