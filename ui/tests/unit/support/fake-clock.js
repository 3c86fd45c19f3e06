// Timers and animation frames under the test's control.
export class FakeClock {
  now = 0;
  #nextId = 1;
  #timers = new Map();
  #frames = new Map();

  setTimeout = (callback, delay = 0) => {
    const id = this.#nextId++;
    this.#timers.set(id, { at: this.now + delay, callback, every: null });
    return id;
  };

  setInterval = (callback, delay) => {
    const id = this.#nextId++;
    this.#timers.set(id, { at: this.now + delay, callback, every: delay });
    return id;
  };

  clearTimeout = (id) => {
    this.#timers.delete(id);
  };

  clearInterval = (id) => {
    this.#timers.delete(id);
  };

  requestAnimationFrame = (callback) => {
    const id = this.#nextId++;
    this.#frames.set(id, callback);
    return id;
  };

  cancelAnimationFrame = (id) => {
    this.#frames.delete(id);
  };

  get pendingTimers() {
    return [...this.#timers.values()].map((timer) => timer.at - this.now).sort((a, b) => a - b);
  }

  get pendingFrames() {
    return this.#frames.size;
  }

  // Runs the frames requested so far (frames they request wait for the next call).
  frame() {
    const due = [...this.#frames.entries()];
    this.#frames.clear();
    for (const [, callback] of due) callback(this.now);
  }

  // Moves time forward, running due timers in order and letting promises settle between them.
  async advance(ms) {
    const end = this.now + ms;
    for (;;) {
      await settle();
      const next = [...this.#timers.entries()].filter(([, timer]) => timer.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!next) break;
      const [id, timer] = next;
      this.now = timer.at;
      if (timer.every === null) this.#timers.delete(id);
      else timer.at += timer.every;
      timer.callback();
    }
    this.now = end;
    await settle();
  }
}

export async function settle() {
  for (let round = 0; round < 20; round += 1) await Promise.resolve();
}
