import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RenderScheduler } from '../../src/render/render-scheduler.js';
import { FakeClock } from './support/fake-clock.js';

function setUp() {
  const clock = new FakeClock();
  const env = { focused: false, selection: false, editing: false, cleared: 0 };
  let renders = 0;
  let afterFrames = 0;
  let saves = 0;
  const scheduler = new RenderScheduler({
    renderNow: () => {
      renders += 1;
    },
    saveWhileHeld: () => {
      saves += 1;
    },
    afterFrame: () => {
      afterFrames += 1;
    },
    env: {
      protectedFieldFocused: () => env.focused,
      hasTextSelection: () => env.selection,
      isEditing: () => env.editing,
      clearTextSelection: () => {
        env.cleared += 1;
        env.selection = false;
      },
    },
    frames: clock,
    timers: clock,
  });
  return { clock, env, scheduler, renders: () => renders, afterFrames: () => afterFrames, saves: () => saves };
}

test('a render that is held or dropped still asks for the save it would have asked for', () => {
  for (const [name, hold] of [
    ['a focused title field', ({ env }) => (env.focused = true)],
    ['a text selection', ({ env }) => (env.selection = true)],
    ['an open drop-down', ({ scheduler }) => scheduler.selectOpened()],
    ['a pressed control', ({ scheduler }) => scheduler.pointerPressed()],
  ]) {
    const run = setUp();
    hold(run);
    run.scheduler.request();
    run.clock.frame();
    assert.deepEqual([run.renders(), run.saves()], [0, 1], name);
  }
  const free = setUp();
  free.scheduler.request();
  free.clock.frame();
  assert.deepEqual([free.renders(), free.saves()], [1, 0], 'a render that runs saves through the render itself');
});

test('two requests in one frame cause one render, and the live status follows a frame later', () => {
  const { clock, scheduler, renders, afterFrames } = setUp();
  scheduler.request();
  scheduler.request();
  clock.frame();
  assert.equal(renders(), 1);
  assert.equal(afterFrames(), 0);
  clock.frame();
  assert.equal(afterFrames(), 1);
});

test('an open drop-down holds the render until it closes', async () => {
  const { clock, scheduler, renders } = setUp();
  scheduler.selectOpened();
  scheduler.request();
  clock.frame();
  assert.equal(renders(), 0);
  scheduler.selectClosing();
  await clock.advance(0);
  clock.frame();
  assert.equal(renders(), 1);
});

test('a drop-down opened after the request but before the frame still holds it', async () => {
  const { clock, scheduler, renders } = setUp();
  scheduler.request();
  scheduler.selectOpened();
  clock.frame();
  assert.equal(renders(), 0);
  scheduler.selectClosing();
  scheduler.selectOpened();
  await clock.advance(0);
  assert.equal(clock.pendingFrames, 0, 'reopening cancels the close');
});

test('a focused protected field drops requests; leaving it renders once', () => {
  const { clock, env, scheduler, renders } = setUp();
  env.focused = true;
  scheduler.request();
  clock.frame();
  assert.equal(renders(), 0);
  env.focused = false;
  scheduler.protectedFieldLeft();
  clock.frame();
  clock.frame();
  assert.equal(renders(), 1);
});

test('a protected field focused after the request but before the frame still holds it', () => {
  const { clock, env, scheduler, renders } = setUp();
  scheduler.request();
  env.focused = true;
  clock.frame();
  assert.equal(renders(), 0);
  env.focused = false;
  scheduler.protectedFieldLeft();
  clock.frame();
  clock.frame();
  assert.equal(renders(), 1);
});

test('a text selection holds the render until it is gone', () => {
  const { clock, env, scheduler, renders } = setUp();
  env.selection = true;
  scheduler.request();
  clock.frame();
  assert.equal(renders(), 0);
  scheduler.selectionChanged();
  clock.frame();
  assert.equal(renders(), 0, 'still selected');
  env.selection = false;
  scheduler.selectionChanged();
  clock.frame();
  assert.equal(renders(), 1);
});

test('while editing, a selection change drops the held render', () => {
  const { clock, env, scheduler, renders } = setUp();
  env.selection = true;
  scheduler.request();
  env.editing = true;
  env.selection = false;
  scheduler.selectionChanged();
  clock.frame();
  assert.equal(renders(), 0);
});

test('a pointer interaction lets renders through a selection and releases held ones when it ends', async () => {
  const { clock, env, scheduler, renders } = setUp();
  env.selection = true;
  scheduler.request();
  scheduler.pointerPressed();
  scheduler.request();
  scheduler.pointerReleased();
  await clock.advance(0);
  clock.frame();
  assert.equal(renders(), 1, 'renders pass during a pointer interaction');

  env.selection = true;
  scheduler.selectionChanged();
  scheduler.clicked();
  assert.equal(env.cleared, 1, 'a click clears a text selection');
  await clock.advance(0);
  clock.frame();
  assert.equal(renders(), 2, 'the render held before the interaction follows when it ends');

  const second = setUp();
  second.env.selection = true;
  second.scheduler.request();
  second.scheduler.pointerPressed();
  second.env.selection = false;
  await second.clock.advance(999);
  second.clock.frame();
  assert.equal(second.renders(), 0);
  await second.clock.advance(1);
  second.clock.frame();
  assert.equal(second.renders(), 1, 'the held render follows when the interaction ends');
});

// Replaced between press and release, a button never gets its click.
test('a pressed control holds renders until its release has been handled', async () => {
  const cases = [
    { name: 'requested while pressed', before: false },
    { name: 'requested before the press, drawn after it', before: true },
  ];
  for (const { name, before } of cases) {
    const { clock, scheduler, renders } = setUp();
    if (before) scheduler.request();
    scheduler.pointerPressed();
    if (!before) scheduler.request();
    clock.frame();
    assert.equal(renders(), 0, `${name}: held while pressed`);
    scheduler.pointerReleased();
    clock.frame();
    assert.equal(renders(), 0, `${name}: a release waits for its click`);
    await clock.advance(0);
    clock.frame();
    assert.equal(renders(), 1, `${name}: drawn after a release without a click`);
  }

  // The page's handlers ask for a render and set the focus in the frame after it.
  const clicked = setUp();
  const order = [];
  clicked.scheduler.pointerPressed();
  clicked.scheduler.request();
  clicked.scheduler.pointerReleased();
  clicked.scheduler.clicked();
  clicked.clock.requestAnimationFrame(() => order.push(clicked.renders()));
  clicked.clock.frame();
  assert.deepEqual(order, [1], 'the click lets the render go in the next frame, before the handlers\' own');

  const select = setUp();
  select.scheduler.selectOpened();
  select.scheduler.pointerPressed();
  select.scheduler.request();
  select.scheduler.selectClosing();
  await select.clock.advance(0);
  select.clock.frame();
  assert.equal(select.renders(), 1, 'a drop-down whose list took the release renders on its change');

  const lost = setUp();
  lost.scheduler.pointerPressed();
  lost.scheduler.request();
  await lost.clock.advance(999);
  lost.clock.frame();
  assert.equal(lost.renders(), 0);
  await lost.clock.advance(1);
  lost.clock.frame();
  assert.equal(lost.renders(), 1, 'a release that never comes holds no longer than the interaction');
});
