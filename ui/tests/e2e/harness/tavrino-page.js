// A Tavrino page in Debian's Chromium, its commands answered by the real back end through
// tavrino-router-host, with its own data folders.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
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
    // Calls go to the test's page server, which hands them to the router host; answers come
    // back as JSON text and are parsed here, as the shell's transport does.
    invoke: (cmd, args = {}) =>
      fetch(invokePath, { method: 'POST', body: JSON.stringify({ cmd, args }) })
        .then((response) => response.text())
        .then((text) => {
          const answer = JSON.parse(text);
          if ('error' in answer) throw answer.error;
          return answer.ok;
        }),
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
async function builtPage() {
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

// `env` adds to the back end's environment; `onboarding` keeps the first-run onboarding, which
// is otherwise marked complete so that scenarios about other things start in the workspace.
export async function openTavrino({ clock = false, calls = [], env: extraEnv = {}, onboarding = false } = {}) {
  const home = await mkdtemp(join(tmpdir(), 'tavrino-page-home-'));
  const profile = await mkdtemp(join(tmpdir(), 'tavrino-page-browser-'));
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    TAVRINO_RESOURCE_DIR: join(home, 'resources'),
    ...extraEnv,
  };
  const host = new RouterHost(routerHostPath(), env);
  const server = await servePage(await builtPage(), (cmd, args) => {
    calls.push({ cmd, args });
    return host.callText(cmd, args);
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
    home,
    calls,
    url: server.url,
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
