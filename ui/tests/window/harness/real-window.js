// The real program in a private X display: Xvfb and WebKitWebDriver started here on loopback,
// the test build's tavrino launched by the driver with --automation, HOME and the XDG folders
// in a temporary folder, and the page served from a loopback development server, so the
// scenarios run against the page's current sources.
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdir, mkdtemp, readFile, rm, chmod } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { Capabilities } from 'selenium-webdriver';
import { WebDriver } from 'selenium-webdriver/lib/webdriver.js';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';
import { servePage } from '../../e2e/harness/page-server.js';
import { builtPage, installEngine, installModels, ENGINE_PROGRAMS } from '../../e2e/harness/tavrino-page.js';
import { SeleniumDriver } from '../../shared/selenium-driver.js';

export function programPath() {
  const path = process.env.TAVRINO_PROGRAM;
  if (!path) throw new Error('TAVRINO_PROGRAM must name the test build of tavrino');
  return path;
}

// A loopback port nobody listens on at this moment; the driver binds it a moment later.
async function unusedPort() {
  const server = createServer();
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

// Children are started in their own process group and ended with it, the program's web
// processes included.
function startChild(path, args, options = {}) {
  const child = spawn(path, args, { detached: true, stdio: ['ignore', 'pipe', 'pipe'], ...options });
  let errors = '';
  child.stderr?.on('data', (chunk) => {
    errors = (errors + chunk).slice(-8000);
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    child,
    exited,
    errors: () => errors,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        try {
          process.kill(-child.pid, 'SIGTERM');
        } catch {
          return;
        }
        const timer = setTimeout(() => {
          try {
            process.kill(-child.pid, 'SIGKILL');
          } catch {
            // already gone
          }
        }, 5000);
        await exited;
        clearTimeout(timer);
      }
    },
  };
}

// -displayfd: the server picks a free display and writes its number once it accepts clients,
// so parallel runs never race for a display.
async function startDisplay() {
  const xvfb = startChild('/usr/bin/Xvfb', ['-displayfd', '1', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp', '-noreset']);
  const number = await Promise.race([
    new Promise((resolve) => createInterface({ input: xvfb.child.stdout }).once('line', (line) => resolve(line.trim()))),
    xvfb.exited.then(() => null),
    new Promise((resolve) => setTimeout(() => resolve(null), 30000)),
  ]);
  if (!number) {
    await xvfb.stop();
    throw new Error(`Xvfb did not report a display: ${xvfb.errors()}`);
  }
  return { name: `:${number}`, stop: () => xvfb.stop() };
}

async function waitForDriver(port) {
  const end = Date.now() + 30000;
  while (Date.now() < end) {
    try {
      const answer = await fetch(`http://127.0.0.1:${port}/status`);
      if (answer.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`WebKitWebDriver did not answer on port ${port}`);
}

const run = promisify(execFile);

// The test build's helper that sends the window manager's close request (WM_DELETE_WINDOW).
function closeWindowHelper() {
  const path = process.env.TAVRINO_TEST_CLOSE_WINDOW;
  if (!path) throw new Error('TAVRINO_TEST_CLOSE_WINDOW must name the close request helper');
  return path;
}

async function closeAsTheDesktopDoes(displayName, lockFile, limitMs = 30000) {
  await run(closeWindowHelper(), [displayName, 'Tavrino Lokal']);
  const end = Date.now() + limitMs;
  for (;;) {
    try {
      await run('/usr/bin/flock', ['--nonblock', lockFile, 'true']);
      return;
    } catch (failure) {
      if (Date.now() > end) throw new Error(`the program did not end after its window was closed: ${failure.message}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const TEST_CLOCK = join(dirname(fileURLToPath(import.meta.url)), 'played-clock.js');

// options: engine (programs for the engine folder), models, hardware, env, onboarding, clock: as
// openTavrino (clock: the played clock of played-clock.js, moved by driver.fastForward).
export async function openRealWindow({
  clock = false,
  engine = ENGINE_PROGRAMS.map(([, name]) => name),
  models = false,
  hardware = 'metal',
  env: extraEnv = {},
  onboarding = false,
} = {}) {
  const root = await mkdtemp(join(tmpdir(), 'tavrino-window-'));
  for (const folder of ['home', 'data', 'cache', 'config', 'runtime']) await mkdir(join(root, folder));
  await chmod(join(root, 'runtime'), 0o700);
  const resources = join(root, 'resources');
  await installEngine(resources, engine);
  if (models) await installModels(join(root, 'data'));
  const headScripts = clock ? { '/__test/clock.js': await readFile(TEST_CLOCK, 'utf8') } : {};
  const server = await servePage(await builtPage(), () => ({ error: 'The window calls the program itself.' }), { headScripts });
  const display = await startDisplay();
  const env = {
    PATH: process.env.PATH,
    DISPLAY: display.name,
    HOME: join(root, 'home'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_RUNTIME_DIR: join(root, 'runtime'),
    TAVRINO_RESOURCE_DIR: resources,
    TAVRINO_DEV_SERVER_URL: server.url,
    // Model downloads go to a closed loopback port, never to the real hub.
    TAVRINO_TEST_MODEL_HUB: `https://127.0.0.1:${await unusedPort()}`,
    TAVRINO_TEST_DOWNLOAD_WAIT_MS: '1',
    // No session bus or accessibility bus in the test display.
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    DBUS_SESSION_BUS_ADDRESS: 'disabled:',
    WAYLAND_DISPLAY: '',
    GDK_BACKEND: 'x11',
    ...(hardware ? { TAVRINO_TEST_HARDWARE: hardware } : {}),
    ...extraEnv,
  };
  const port = await unusedPort();
  const driverProcess = startChild('/usr/bin/WebKitWebDriver', ['--host=127.0.0.1', `--port=${port}`], { env });
  let session = null;
  const close = async () => {
    await session?.quit().catch(() => {});
    session = null;
    await driverProcess.stop();
    await display.stop();
    await server.close();
    await rm(root, { recursive: true, force: true });
  };
  try {
    await waitForDriver(port);
    const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
    const startSession = async () => {
      const capabilities = new Capabilities({
        'webkitgtk:browserOptions': { binary: programPath(), args: ['--automation'] },
      });
      const created = WebDriver.createSession(executor, capabilities);
      await created.getSession();
      return created;
    };
    session = await startSession();
    const driver = new SeleniumDriver(session);
    await driver.waitForPage();
    if (!onboarding) {
      // Local storage lasts across starts, so this holds for restart() as well.
      await driver.evaluate(() => localStorage.setItem('tavrino-onboarding-complete', 'true'));
      await driver.reload();
    }
    return {
      engine: 'webkit',
      driver,
      url: server.url,
      dataFolder: join(root, 'data', 'de.tavrino.lokal'),
      home: join(root, 'home'),
      // Closes the window as the desktop does (its close button) and waits until the program
      // has ended by itself: the data folder's lock is free again.
      async closeWindow() {
        await closeAsTheDesktopDoes(display.name, join(root, 'data', 'de.tavrino.lokal', 'tavrino.lock'));
      },
      // Ends the program and starts it again with the same folders.
      async restart() {
        await session.quit().catch(() => {});
        session = await startSession();
        driver.use(session);
        await driver.waitForPage();
      },
      close,
    };
  } catch (error) {
    const driverErrors = driverProcess.errors();
    await close();
    throw new Error(`${error.message}${driverErrors ? `\nWebKitWebDriver: ${driverErrors}` : ''}`);
  }
}
