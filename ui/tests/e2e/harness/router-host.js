// Drives tavrino-router-host: one JSON line per command call, answers matched by id, event lines
// handed to a listener.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

const ANSWER_HEAD = /^\{"id":(\d+),/;

// The host's lines carry bytes as arrays of numbers; a Buffer argument is written as one.
function asByteArray(key, value) {
  return value && value.type === 'Buffer' && Array.isArray(value.data) ? value.data : value;
}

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
      const ended = JSON.stringify({ error: `router host ended: ${this.#stderr}` });
      for (const { resolve } of this.#pending.values()) resolve(ended);
      this.#pending.clear();
    });
    createInterface({ input: this.#child.stdout }).on('line', (line) => this.#receive(line));
  }

  onEvent(listener) {
    this.#onEvent = listener;
  }

  // Answers {ok: value} or {error: text}.
  async call(cmd, args = {}) {
    return JSON.parse(await this.callText(cmd, args));
  }

  // Answers the same as JSON text, taken from the host's line as it is: an answer can run to
  // megabytes (a large workspace), and the page parses it anyway.
  callText(cmd, args = {}) {
    const id = this.#nextId++;
    return new Promise((resolve) => {
      this.#pending.set(id, { resolve });
      this.#child.stdin.write(`${JSON.stringify({ id, cmd, args }, asByteArray)}\n`);
    });
  }

  async close() {
    this.#child.stdin.end();
    const timer = setTimeout(() => this.#child.kill('SIGKILL'), 10000);
    await this.exited;
    clearTimeout(timer);
  }

  // An answer line is {"id":n,"ok":value} or {"id":n,"error":text}; without its id it is the
  // answer's own text.
  #receive(line) {
    const answer = ANSWER_HEAD.exec(line);
    if (!answer) {
      const message = JSON.parse(line);
      if ('event' in message) this.#onEvent(message.event, message.payload);
      return;
    }
    const id = Number(answer[1]);
    const entry = this.#pending.get(id);
    if (!entry) return;
    this.#pending.delete(id);
    entry.resolve(`{${line.slice(answer[0].length)}`);
  }
}
