// A Tavrino page in Debian's Chromium, its commands answered by the real back end through
// tavrino-router-host, with its own data folders.
import { copyFile, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { arch, tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { RouterHost } from './router-host.js';
import { INVOKE_PATH, buildPage, servePage } from './page-server.js';

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// The shell's transport as the page sees it; calls cross to the test through one binding.
function installTransport(invokePath) {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  // The call body exactly as the shell's transport posts it to its call path: each part as its
  // length (4 bytes, little endian) and its bytes; first the JSON envelope, then a key and its
  // bytes per byte argument.
  const callBody = (cmd, args) => {
    if (args === undefined || args === null) args = {};
    if (typeof args !== 'object' || Array.isArray(args)) throw new TypeError('command arguments must be an object');
    const plain = {};
    const parts = [null];
    for (const [key, value] of Object.entries(args)) {
      if (value instanceof Uint8Array) parts.push(encoder.encode(key), value);
      else if (value instanceof ArrayBuffer) parts.push(encoder.encode(key), new Uint8Array(value));
      else plain[key] = value;
    }
    parts[0] = encoder.encode(JSON.stringify({ cmd: String(cmd), args: plain }));
    let size = 0;
    for (const part of parts) size += 4 + part.length;
    const body = new Uint8Array(size);
    const view = new DataView(body.buffer);
    let at = 0;
    for (const part of parts) {
      view.setUint32(at, part.length, true);
      body.set(part, at + 4);
      at += 4 + part.length;
    }
    return body;
  };
  const send = (cmd, args, asText = false) => {
    let body;
    try {
      body = callBody(cmd, args);
    } catch (error) {
      return Promise.reject(error && typeof error.message === 'string' ? error.message : String(error));
    }
    return post(body, asText);
  };
  // As the shell's transport: arguments given as their JSON object text go in as they are.
  const sendArgsText = (cmd, argsText) => {
    const envelope = encoder.encode(`{"cmd":${JSON.stringify(String(cmd))},"args":${argsText}}`);
    const body = new Uint8Array(4 + envelope.length);
    new DataView(body.buffer).setUint32(0, envelope.length, true);
    body.set(envelope, 4);
    return post(body, false);
  };
  const post = (body, asText) => {
    return fetch(invokePath, { method: 'POST', body }).then(async (response) => {
      if (response.headers.get('content-type') === 'application/octet-stream') {
        return new Uint8Array(await response.arrayBuffer());
      }
      // Decoded here rather than by response.text(), which takes Chromium half as long again
      // for an answer of megabytes.
      const text = decoder.decode(await response.arrayBuffer());
      if (asText && text.startsWith('{"ok":')) return text.slice(6, -1);
      const answer = JSON.parse(text);
      if ('error' in answer) throw answer.error;
      return answer.ok;
    });
  };
  const callbacks = new Map();
  const listeners = new Map();
  let nextCallback = 1;
  let nextListener = 1;
  window.__tavrinoDeliverEvent = (event, payload) => {
    for (const [id, listener] of listeners) {
      if (listener.event === event) callbacks.get(listener.callbackId)?.({ event, id, payload });
    }
  };
  window.__TAVRINO_IPC__ = {
    // Calls go to the test's page server, which hands them to the router host. As in the shell,
    // byte arguments (Uint8Array, ArrayBuffer) travel as bytes beside the JSON envelope, and a
    // command whose value is bytes answers a Uint8Array.
    invoke: (cmd, args = {}) => send(cmd, args),
    invokeText: (cmd, args = {}) => send(cmd, args, true),
    invokeArgsText: (cmd, argsText) => sendArgsText(cmd, argsText),
    transformCallback(callback, once = false) {
      const id = nextCallback++;
      callbacks.set(id, once ? (message) => (callbacks.delete(id), callback(message)) : callback);
      return id;
    },
    listen: async (event, target, callbackId) => {
      const id = nextListener++;
      listeners.set(id, { event, target, callbackId });
      return id;
    },
    unlisten: async (event, id) => {
      listeners.delete(id);
    },
  };
}

export function routerHostPath() {
  const path = process.env.TAVRINO_ROUTER_HOST;
  if (!path) throw new Error('TAVRINO_ROUTER_HOST must name the tavrino-router-host program');
  return path;
}

let built = null;
// The page built by the build (TAVRINO_PAGE_DIST), else a fresh build of the sources.
export async function builtPage() {
  if (!built && process.env.TAVRINO_PAGE_DIST) built = Promise.resolve(process.env.TAVRINO_PAGE_DIST);
  if (!built) {
    built = (async () => {
      const folder = await mkdtemp(join(tmpdir(), 'tavrino-page-build-'));
      await buildPage(folder);
      return folder;
    })();
  }
  return built;
}

// The engine programs the tests build, by the name the engine folder gives them; the ctest
// registration names their paths in the environment. A program whose variable is unset is left
// out, and the back end refuses its jobs as on a machine without it.
export const ENGINE_PROGRAMS = [
  ['TAVRINO_TEST_LLAMA_SERVER', 'llama-server'],
  ['TAVRINO_TEST_TRANSCRIBE_CLI', 'transcribe-cli'],
  ['TAVRINO_TEST_AFCONVERT', 'afconvert'],
  ['TAVRINO_TEST_CAPTURON', 'capturon'],
];

// Stand-in model files under the data folder, so jobs find their models installed.
export const STAND_IN_MODELS = [
  ['parakeet-tdt-0-6b-v3', 'parakeet-tdt-0.6b-v3-Q4_K_M.gguf'],
  ['lfm2-5-24b-a2b-ud-iq3-xxs', 'LFM2.5-24B-A2B-UD-IQ3_XXS.gguf'],
];

export function engineFolder(resources) {
  return join(resources, 'binaries', 'linux', arch() === 'arm64' ? 'aarch64' : 'x86_64');
}

export async function installEngine(resources, programs) {
  const folder = engineFolder(resources);
  await mkdir(folder, { recursive: true });
  for (const [variable, name] of ENGINE_PROGRAMS) {
    const source = process.env[variable];
    if (source && programs.includes(name)) await copyFile(source, join(folder, name));
  }
  return folder;
}

export async function installModels(data) {
  for (const [id, file] of STAND_IN_MODELS) {
    await mkdir(join(data, 'de.tavrino.lokal', 'models', id), { recursive: true });
    await writeFile(join(data, 'de.tavrino.lokal', 'models', id, file), 'GGUF stand-in');
  }
}

// options:
//   clock     installs Playwright's clock
//   calls     the list every command call is added to: {cmd, args, answer} (answer: a promise
//             of the answer's JSON text)
//   engine    the engine programs to put into the engine folder (default: all that are built)
//   models    stand-in model files installed (default false)
//   hardware  the test hardware reading: 'metal' (32 GB, a qualifying processor), 'unsupported'
//             (8 GB, none) or null for this machine's own (default 'metal')
//   env       more environment for the back end (the stand-ins' switches)
//   onboarding  keep the first-run onboarding (default false: marked complete, so scenarios
//             about other things start in the workspace)
export async function openTavrino({
  clock = false,
  calls = [],
  engine = ENGINE_PROGRAMS.map(([, name]) => name),
  models = false,
  hardware = 'metal',
  env: extraEnv = {},
  onboarding = false,
} = {}) {
  const home = await mkdtemp(join(tmpdir(), 'tavrino-page-home-'));
  const profile = await mkdtemp(join(tmpdir(), 'tavrino-page-browser-'));
  const resources = join(home, 'resources');
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    TAVRINO_RESOURCE_DIR: resources,
    ...(hardware ? { TAVRINO_TEST_HARDWARE: hardware } : {}),
    ...extraEnv,
  };
  await installEngine(resources, engine);
  if (models) await installModels(env.XDG_DATA_HOME);
  const host = new RouterHost(routerHostPath(), env);
  const server = await servePage(await builtPage(), (cmd, args) => {
    const answer = host.callText(cmd, args);
    calls.push({ cmd, args, answer });
    return answer;
  });
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1280, height: 860 },
  });
  const page = context.pages()[0] ?? (await context.newPage());
  await page.addInitScript(installTransport, INVOKE_PATH);
  if (!onboarding) await page.addInitScript(() => localStorage.setItem('tavrino-onboarding-complete', 'true'));
  host.onEvent((event, payload) => deliverEvent(event, payload).catch(() => {}));
  if (clock) await page.clock.install();

  async function deliverEvent(event, payload) {
    await page.evaluate(([name, value]) => window.__tavrinoDeliverEvent?.(name, value), [event, payload]);
  }

  return {
    page,
    host,
    calls,
    url: server.url,
    home,
    engineFolder: engineFolder(resources),
    deliverEvent,
    goto: () => page.goto(server.url),
    async close() {
      await context.close().catch(() => {});
      await server.close();
      await host.close();
      await rm(home, { recursive: true, force: true });
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// Polls until the condition holds; fails with the description after the time limit.
export async function eventually(condition, description, limitMs = 10000) {
  const end = Date.now() + limitMs;
  for (;;) {
    if (await condition()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${description}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

export function callsOf(calls, cmd) {
  return calls.filter((call) => call.cmd === cmd);
}
