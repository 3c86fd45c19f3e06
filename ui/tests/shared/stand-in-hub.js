// The stand-in model hub program (built beside tavrino-router-host and the program): serves
// every catalog model over HTTPS on loopback. `blockMs` slows the file transfer so a scenario
// can pause or stop it; hold() and release() stop and resume the bytes, fail() breaks the hub
// (running transfers cut, every request answered 503) and recover() mends it.
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';

function hubProgram() {
  const beside = process.env.TAVRINO_ROUTER_HOST ?? process.env.TAVRINO_PROGRAM;
  if (!beside) throw new Error('TAVRINO_ROUTER_HOST or TAVRINO_PROGRAM must name a program of the build');
  return join(dirname(beside), 'tavrino-stand-in-hub');
}

export async function startStandInHub({ size = 262144, blockMs = 0 } = {}) {
  const child = spawn(hubProgram(), ['--size', String(size), '--block-ms', String(blockMs)], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const lines = createInterface({ input: child.stdout });
  const first = await new Promise((resolve, reject) => {
    child.on('error', reject);
    exited.then((code) => reject(new Error(`stand-in hub ended early (${code})`)));
    lines.once('line', resolve);
  });
  const { hub, ca } = JSON.parse(first);
  // One line to the hub, answered once it holds.
  const steer = (command) =>
    new Promise((resolve) => {
      lines.once('line', resolve);
      child.stdin.write(`${command}\n`);
    });
  return {
    size,
    hold: () => steer('hold'),
    release: () => steer('release'),
    fail: () => steer('fail'),
    recover: () => steer('recover'),
    // The test-build overrides that point the back end's downloads at this hub.
    env: { TAVRINO_TEST_MODEL_HUB: hub, TAVRINO_TEST_MODEL_HUB_CA: ca, TAVRINO_TEST_DOWNLOAD_WAIT_MS: '5' },
    async close() {
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    },
  };
}
