import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EventHub } from '../../src/core/event-hub.js';
import { AfterRenderHooks, createRendererHolder } from '../../src/render/renderer-holder.js';
import { FakeClock } from './support/fake-clock.js';

test('the hub calls handlers in order and stops after stopImmediatePropagation', () => {
  const target = new EventTarget();
  let added = 0;
  const add = target.addEventListener.bind(target);
  target.addEventListener = (...args) => {
    added += 1;
    add(...args);
  };
  const hub = new EventHub(target);
  const calls = [];
  hub.on('ping', () => calls.push('a'));
  hub.on('ping', (event) => {
    calls.push('b');
    event.stopImmediatePropagation();
  });
  hub.on('ping', () => calls.push('c'));
  hub.on('ping', () => calls.push('capture'), { capture: true });
  hub.on('ping', () => calls.push('capture 2'), true);
  assert.equal(added, 2, 'one document listener per type and phase');
  const event = new Event('ping');
  const own = event.stopImmediatePropagation;
  target.dispatchEvent(event);
  // A plain event target has no phases: its capture listener, added later, is stopped too.
  assert.deepEqual(calls, ['a', 'b']);
  assert.equal(event.stopImmediatePropagation, own, 'the event gets its own operation back');
});

test('the hub restores the operation when a handler throws', () => {
  const listeners = [];
  const hub = new EventHub({ addEventListener: (type, listener) => listeners.push(listener) });
  hub.on('boom', () => {
    throw new Error('x');
  });
  const event = new Event('boom');
  const own = event.stopImmediatePropagation;
  assert.throws(() => listeners[0](event), /x/);
  assert.equal(event.stopImmediatePropagation, own);
  assert.equal(Object.hasOwn(event, 'stopImmediatePropagation'), false);
});

test('the renderer holder refuses what is not a function', () => {
  const holder = createRendererHolder();
  assert.throws(() => holder.setRenderer(5), { name: 'TypeError', message: 'Renderer must be a function' });
  let called = 0;
  holder.setRenderer(() => (called += 1));
  holder.render();
  assert.equal(called, 1);
});

test('after-render hooks run once per frame with the collected content flag and survive a failing hook', () => {
  const clock = new FakeClock();
  const logged = [];
  const hooks = new AfterRenderHooks(clock, { error: (text) => logged.push(text) });
  const seen = [];
  const hook = (flags) => seen.push(flags.contentChanged);
  hooks.register(hook);
  hooks.register(hook);
  hooks.register('not a function');
  hooks.register(() => {
    throw new Error('x');
  });
  hooks.register(() => seen.push('last'));
  hooks.schedule({ contentChanged: true });
  hooks.schedule({ contentChanged: false });
  assert.equal(clock.pendingFrames, 1);
  clock.frame();
  assert.deepEqual(seen, [true, 'last']);
  assert.deepEqual(logged, ['After-render hook failed']);
  hooks.schedule({});
  clock.frame();
  assert.deepEqual(seen, [true, 'last', false, 'last']);
});
