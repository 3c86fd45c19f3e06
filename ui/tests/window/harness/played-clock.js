// A played clock for the real window, loaded before the page's own scripts (the harness puts it
// into index.html). The page runs on real time; fastForward(ms) moves Date forward by ms and
// fires every timer that falls due meanwhile once, as Playwright's clock.fastForward does in
// Chromium. Animation frames and performance.now() keep real time. The move happens just after
// the driver's script has returned: WebDriver watches its own scripts with the page's timers,
// and a jump inside the script would fire that watch.
(() => {
  const RealDate = Date;
  const realNow = () => RealDate.now();
  const realSetTimeout = window.setTimeout.bind(window);
  const realClearTimeout = window.clearTimeout.bind(window);
  let skew = 0;
  let nextId = 1;
  const timers = new Map();
  const now = () => realNow() + skew;

  function arm(timer) {
    timer.handle = realSetTimeout(() => fire(timer), Math.max(0, timer.due - now()));
  }

  function fire(timer) {
    if (!timers.has(timer.id)) return;
    if (timer.every === null) timers.delete(timer.id);
    else {
      timer.due = now() + timer.every;
      arm(timer);
    }
    if (typeof timer.callback === 'function') timer.callback(...timer.args);
  }

  function add(callback, delay, args, repeat) {
    const wait = Math.max(0, Number(delay) || 0);
    const timer = { id: nextId++, callback, args, due: now() + wait, every: repeat ? Math.max(1, wait) : null, handle: null };
    timers.set(timer.id, timer);
    arm(timer);
    return timer.id;
  }

  function clear(id) {
    const timer = timers.get(id);
    if (!timer) return;
    realClearTimeout(timer.handle);
    timers.delete(id);
  }

  class PlayedDate extends RealDate {
    constructor(...args) {
      if (args.length === 0) super(now());
      else super(...args);
    }

    static now() {
      return now();
    }
  }

  window.Date = PlayedDate;
  window.setTimeout = (callback, delay, ...args) => add(callback, delay, args, false);
  window.setInterval = (callback, delay, ...args) => add(callback, delay, args, true);
  window.clearTimeout = clear;
  window.clearInterval = clear;
  function jump(ms) {
    skew += ms;
    const due = [...timers.values()].filter((timer) => timer.due <= now()).sort((a, b) => a.due - b.due);
    for (const timer of due) {
      realClearTimeout(timer.handle);
      fire(timer);
    }
  }

  window.__tavrinoTestClock = {
    fastForward(ms) {
      realSetTimeout(() => jump(ms), 0);
    },
  };
})();
