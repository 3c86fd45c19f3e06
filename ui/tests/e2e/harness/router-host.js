// Drives tavrino-router-host: one JSON line per command call, answers matched by id, event lines
// handed to a listener.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export class RouterHost {
  #child;
  #pending = new Map();
  #nextId = 1;
  #onEvent = () => {};
  #stderr = '';

  constructor(hostPath, env) {
    this.#child = spawn(hostPath, [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.#child.stderr.on('data', (chunk) => {
      this.#stderr += chunk;
    });
    this.exited = new Promise((resolve) => this.#child.on('exit', (code) => resolve(code)));
    this.exited.then(() => {
      for (const { resolve } of this.#pending.values()) resolve({ error: `router host ended: ${this.#stderr}` });
      this.#pending.clear();
    });
    createInterface({ input: this.#child.stdout }).on('line', (line) => this.#receive(line));
  }

  onEvent(listener) {
    this.#onEvent = listener;
  }

  // Answers {ok: value} or {error: text}.
  call(cmd, args = {}) {
    const id = this.#nextId++;
    return new Promise((resolve) => {
      this.#pending.set(id, { resolve });
      this.#child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  }

  async close() {
    this.#child.stdin.end();
    const timer = setTimeout(() => this.#child.kill('SIGKILL'), 10000);
    await this.exited;
    clearTimeout(timer);
  }

  #receive(line) {
    const message = JSON.parse(line);
    if ('event' in message) {
      this.#onEvent(message.event, message.payload);
      return;
    }
    const entry = this.#pending.get(message.id);
    if (!entry) return;
    this.#pending.delete(message.id);
    entry.resolve('error' in message ? { error: message.error } : { ok: message.ok });
  }
}
