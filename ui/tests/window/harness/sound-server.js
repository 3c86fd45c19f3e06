// A private PulseAudio server for the real window, in a temporary folder and reached only through
// its own socket: what is played into its sink "apps" is what the default source "loop" hears,
// so a tone played here reaches the program's capture as it would from a video call.
import { spawn } from 'node:child_process';
import { access, chmod, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { constants } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const DAEMON = '/usr/bin/pulseaudio';
const PACTL = '/usr/bin/pactl';
const PACAT = '/usr/bin/pacat';
const PAPLAY = '/usr/bin/paplay';

function run(program, args, env) {
  return new Promise((resolve) => {
    const child = spawn(program, args, { env, stdio: 'ignore' });
    child.on('error', () => resolve(false));
    child.on('exit', (code) => resolve(code === 0));
  });
}

// A WAV of a sine (48 kHz mono 16-bit) at half the full scale.
function toneWav(hertz, seconds) {
  const rate = 48000;
  const samples = Math.round(rate * seconds);
  const wav = Buffer.alloc(44 + 2 * samples);
  wav.write('RIFF', 0, 'ascii');
  wav.writeUInt32LE(36 + 2 * samples, 4);
  wav.write('WAVEfmt ', 8, 'ascii');
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(2 * rate, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36, 'ascii');
  wav.writeUInt32LE(2 * samples, 40);
  for (let i = 0; i < samples; i += 1) {
    wav.writeInt16LE(Math.round(16383 * Math.sin((2 * Math.PI * hertz * i) / rate)), 44 + 2 * i);
  }
  return wav;
}

export async function startSoundServer() {
  for (const program of [DAEMON, PACTL, PACAT, PAPLAY]) {
    try {
      await access(program, constants.X_OK);
    } catch {
      throw new Error(`the test sound server needs ${program} (packages pulseaudio and pulseaudio-utils)`);
    }
  }
  const folder = await mkdtemp(join(tmpdir(), 'tavrino-sound-'));
  // The daemon refuses a runtime folder that others can enter.
  await chmod(folder, 0o700);
  const socket = join(folder, 'pa.sock');
  const env = { PATH: process.env.PATH, HOME: folder, XDG_RUNTIME_DIR: folder, PULSE_SERVER: `unix:${socket}` };
  const modules = [
    `module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
    'module-null-sink sink_name=apps rate=48000',
    'module-null-sink sink_name=micsink rate=48000',
    'module-remap-source master=micsink.monitor source_name=mic',
    'module-remap-source master=apps.monitor source_name=loop',
  ];
  const children = [];
  const daemon = spawn(
    DAEMON,
    [
      '-n',
      '--daemonize=no',
      '--system=no',
      '--exit-idle-time=-1',
      '--use-pid-file=no',
      '--realtime=no',
      '--high-priority=no',
      `--log-target=file:${join(folder, 'daemon.log')}`,
      ...modules.flatMap((module) => ['-L', module]),
    ],
    { env, stdio: 'ignore', detached: true },
  );
  children.push(daemon);
  let ended = false;
  daemon.on('exit', () => {
    ended = true;
  });

  const stop = async () => {
    // The feeds first, then the daemon.
    for (const child of children.reverse()) {
      if (child.exitCode !== null || child.signalCode !== null) continue;
      const exited = new Promise((resolve) => child.on('exit', resolve));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    }
    await rm(folder, { recursive: true, force: true });
  };
  const log = () => readFile(join(folder, 'daemon.log'), 'utf8').catch(() => '(no log)');

  try {
    // A loaded machine may take a while to bring a daemon up.
    const end = Date.now() + 20000;
    while (!(await run(PACTL, ['info'], env))) {
      if (ended) throw new Error(`the test sound server ended at start: ${await log()}`);
      if (Date.now() > end) throw new Error(`the test sound server did not answer within 20 s: ${await log()}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    for (const args of [
      ['set-default-sink', 'apps'],
      ['set-default-source', 'loop'],
    ]) {
      if (!(await run(PACTL, args, env))) throw new Error(`the test sound server refused ${args.join(' ')}: ${await log()}`);
    }
    // An idle null sink renders nothing, and a recorder on its monitor would miss the first
    // second or so; a steady stream of zeros keeps both sinks running.
    for (const sink of ['apps', 'micsink']) {
      const feed = spawn(
        PACAT,
        ['--playback', '--latency-msec=20', '-d', sink, '--format=s16le', '--rate=48000', '--channels=2', '/dev/zero'],
        { env, stdio: 'ignore' },
      );
      children.push(feed);
    }
  } catch (error) {
    await stop();
    throw error;
  }

  return {
    // What a client of this server (the program) needs in its environment.
    env: { PULSE_SERVER: env.PULSE_SERVER },
    // Plays a tone into the sink the capture listens to; resolves once it has been played.
    async playTone(hertz, seconds) {
      const file = join(folder, `tone-${hertz}.wav`);
      await writeFile(file, toneWav(hertz, seconds));
      if (!(await run(PAPLAY, ['-d', 'apps', file], env))) throw new Error(`paplay failed: ${await log()}`);
    },
    stop,
  };
}
