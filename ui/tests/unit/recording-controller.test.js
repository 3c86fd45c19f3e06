import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAppState } from '../../src/core/app-state.js';
import { isUnstoredRecording, storedPathOf } from '../../src/engine/persist-audio.js';
import { isHeldSession } from '../../src/features/recordings/capturon-recorder.js';
import { RecordingController } from '../../src/features/recordings/recording-controller.js';
import { openCapture } from '../../src/navigation/navigation-actions.js';

const flush = () => new Promise((resolve) => setImmediate(resolve));

// A web view's microphone and audio graph, reduced to what the controller touches.
function standInMedia({ refuse = null } = {}) {
  const log = [];
  const trackListeners = [];
  const track = {
    stop: () => log.push('track-stop'),
    addEventListener: (name, listener) => trackListeners.push([name, listener]),
  };
  const stream = { getTracks: () => [track], getAudioTracks: () => [track] };
  let processor = null;
  const node = (name) => ({ connect: () => {}, disconnect: () => log.push(`${name}-off`) });
  class AudioContext {
    sampleRate = 16000;
    destination = {};
    resume() {}
    close() {
      log.push('context-close');
    }
    createMediaStreamSource() {
      return node('source');
    }
    createAnalyser() {
      return { ...node('analyser'), frequencyBinCount: 512 };
    }
    createGain() {
      return { ...node('monitor'), gain: { value: 1 } };
    }
    createScriptProcessor() {
      processor = node('processor');
      return processor;
    }
  }
  const mediaDevices = {
    getUserMedia: async (constraints) => {
      log.push(['getUserMedia', constraints]);
      if (refuse) throw refuse;
      return stream;
    },
  };
  const speak = (samples) =>
    processor.onaudioprocess({
      inputBuffer: { getChannelData: () => Float32Array.from(samples) },
      outputBuffer: { numberOfChannels: 1, getChannelData: () => new Float32Array(samples.length) },
    });
  const unplug = () => trackListeners.filter(([name]) => name === 'ended').forEach(([, listener]) => listener());
  return { log, media: { mediaDevices, AudioContext }, speak, unplug };
}

// storeWait: a promise the store waits for before it answers; savesFail: how many workspace
// saves fail before one goes through. Pauses between save retries wait for next().
function setUp({
  media = standInMedia(),
  confirm = true,
  backEnd = {},
  storeFails = null,
  storeWait = null,
  rescue = null,
  savesFail = 0,
} = {}) {
  const pauses = [];
  let failingSaves = savesFail;
  const state = createAppState('');
  state.recording.documentationTemplateId = 7;
  const calls = [];
  const notices = [];
  let renders = 0;
  let clock = 1000;
  const intervals = new Set();
  const invoke = async (command, args) => {
    calls.push([command, args]);
    if (backEnd[command]) return backEnd[command](args);
    return null;
  };
  const controller = new RecordingController({
    state,
    render: () => {
      renders += 1;
    },
    invoke,
    confirmLocal: async () => confirm,
    media: media.media,
    timers: {
      setInterval: (callback) => {
        const handle = { callback };
        intervals.add(handle);
        return handle;
      },
      clearInterval: (handle) => intervals.delete(handle),
    },
    now: () => clock,
    wallClock: () => new Date(2026, 11, 12, 15, 10, 45),
    meter: { start: () => calls.push(['meter-start']), stop: () => calls.push(['meter-stop']) },
    writeClock: (text) => calls.push(['clock', text]),
    notify: (text) => notices.push(text),
    store: async (file) => {
      calls.push(['store', file.name, state.recording.active]);
      await storeWait;
      if (storeFails) throw new Error(storeFails);
      return `/data/audio/1-${file.name}.vault`;
    },
    rescue: rescue
      ? async (session) => {
          calls.push(['rescue', session.id]);
          return rescue(session);
        }
      : null,
    saveNow: async () => {
      calls.push(['save', state.pendingUploads.length]);
      if (failingSaves > 0) {
        failingSaves -= 1;
        throw new Error('Speicher voll');
      }
      return true;
    },
    wait: () => new Promise((resolve) => pauses.push(resolve)),
  });
  return {
    state,
    controller,
    next: async () => {
      pauses.shift()?.();
      for (let round = 0; round < 5; round += 1) await flush();
    },
    calls,
    notices,
    media,
    intervals,
    renders: () => renders,
    advance: (ms) => {
      clock += ms;
      for (const handle of intervals) handle.callback();
    },
  };
}

const powerCalls = (calls) => calls.filter(([command]) => command === 'set_recording_power_state').map(([, a]) => a.active);

test('a microphone recording is stored at once and becomes the pending file, with its duration', async () => {
  const run = setUp();
  const earlier = { name: 'Videositzung 11-12-2026--09-00-00.m4a', size: 9, type: 'audio/mp4', duration: '50:00', audioPath: '/data/audio/0-v.vault' };
  run.state.pendingUploads = [new File(['x'], 'alt.mp3', { type: 'audio/mpeg' }), earlier];
  await run.controller.startRecording('upload');
  const recording = run.state.recording;
  assert.equal(recording.active, true);
  assert.equal(recording.videoSession, false);
  assert.equal(recording.documentationTemplateId, 7);
  assert.equal(run.state.workspace, 'capture');
  assert.deepEqual(run.media.log[0], [
    'getUserMedia',
    { audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: false } },
  ]);
  await run.controller.startRecording('upload');
  assert.equal(run.media.log.filter((entry) => entry[0] === 'getUserMedia').length, 1, 'second start ignored');

  run.media.speak(new Array(16000).fill(0.25));
  run.advance(65500);
  assert.deepEqual(run.calls.at(-1), ['clock', '01:05']);
  run.controller.stopRecording();
  await flush();

  assert.equal(run.state.recording.active, false);
  assert.equal(run.state.recording.documentationTemplateId, 7, 'the chosen template outlives the recording');
  assert.deepEqual(
    run.calls.filter(([command]) => command === 'store'),
    [['store', 'Aufzeichnung 12-12-2026--15-10-45.wav', true]],
    'stored while the recording still counts as running, so no lock comes between',
  );
  assert.equal(run.state.pendingUploads.length, 2, 'a chosen file makes way, a stored recording stays');
  const [kept, file] = run.state.pendingUploads;
  assert.equal(kept, earlier);
  assert.deepEqual(file, {
    name: 'Aufzeichnung 12-12-2026--15-10-45.wav',
    size: 44 + 32000,
    type: 'audio/wav',
    duration: '01:05',
    audioPath: '/data/audio/1-Aufzeichnung 12-12-2026--15-10-45.wav.vault',
  });
  assert.equal(run.state.recording.error, '');
  assert.deepEqual(powerCalls(run.calls), [true, false]);
  assert.equal(run.intervals.size, 0, 'the clock timer is stopped');
  for (const step of ['track-stop', 'context-close', 'source-off', 'analyser-off', 'monitor-off']) {
    assert.ok(run.media.log.includes(step), step);
  }
});

test('a dictation goes to the report composer and its listeners', async () => {
  const run = setUp();
  const dictated = [];
  run.controller.onDictation((file) => dictated.push(file));
  run.state.sidebar = 'reports';
  await run.controller.startRecording('report');
  run.media.speak([0.5, 0.5]);
  run.controller.stopRecording();
  await flush();
  assert.equal(run.state.report.audio, dictated[0]);
  assert.deepEqual(run.calls.filter(([command]) => command === 'store').length, 1, 'the dictation is stored at once too');
  assert.equal(dictated.length, 1);
  assert.deepEqual([run.state.sidebar, run.state.workspace], ['reports', 'reports']);
  assert.deepEqual(run.state.pendingUploads, []);
});

// The window's close cannot wait for the user: a microphone recording is stopped and handed over
// as by its stop button, and the close goes on only once the store has answered.
test('closing the window stops a microphone recording and waits until it is stored or held', async () => {
  const kept = {
    upload: (state) => state.pendingUploads[0],
    report: (state) => state.report.audio,
  };
  for (const target of ['upload', 'report']) {
    let answer = null;
    const run = setUp({ storeWait: new Promise((resolve) => (answer = resolve)) });
    await run.controller.startRecording(target);
    run.media.speak(new Array(1600).fill(0.25));
    let finished = false;
    const closing = run.controller.finishForClose().then(() => (finished = true));
    await flush();
    assert.equal(finished, false, `${target}: waits for the store`);
    answer();
    await closing;
    assert.equal(run.state.recording.active, false);
    assert.equal(storedPathOf(kept[target](run.state)), '/data/audio/1-Aufzeichnung 12-12-2026--15-10-45.wav.vault', target);
  }

  const full = setUp({ storeFails: 'Datenträger voll' });
  await full.controller.startRecording('upload');
  full.media.speak(new Array(1600).fill(0.25));
  await full.controller.finishForClose();
  assert.ok(isUnstoredRecording(full.state.pendingUploads[0]), 'held in the page, which keeps the window open');

  // A session recording is left to the capture program, whose folder outlives the program.
  const session = setUp({ backEnd: nativeBackEnd() });
  await session.controller.startRecording('upload', true);
  await session.controller.finishForClose();
  assert.equal(session.state.recording.active, true);
  assert.deepEqual(session.calls.filter(([command]) => /^(stop|release)_capturon$/.test(command)), []);

  await setUp().controller.finishForClose();
});

test('microphone failures', async () => {
  const refused = Object.assign(new Error('denied'), { name: 'NotAllowedError' });
  const cases = [
    {
      name: 'no media capture',
      media: { log: [], media: { mediaDevices: undefined, AudioContext: undefined } },
      error: 'Aufnahmen werden von dieser Webview nicht unterstützt.',
    },
    {
      name: 'access refused',
      media: standInMedia({ refuse: refused }),
      error:
        'Mikrofon- oder Bildschirmfreigabe wurde nicht erlaubt. Bitte den Zugriff in den Systemeinstellungen prüfen.',
    },
    {
      name: 'other failure without a message',
      media: standInMedia({ refuse: {} }),
      error: 'Die Aufnahme konnte nicht gestartet werden: Unbekannter Fehler',
    },
    {
      name: 'no audio context',
      media: (() => {
        const media = standInMedia();
        media.media.AudioContext = undefined;
        return media;
      })(),
      error: 'Die Aufnahme konnte nicht gestartet werden: AUDIO_CONTEXT_MISSING',
      tracksStopped: true,
    },
  ];
  for (const item of cases) {
    for (const target of ['upload', 'report']) {
      const run = setUp({ media: item.media });
      await run.controller.startRecording(target);
      assert.equal(run.state.recording.active, false, item.name);
      assert.equal(run.state.recording.error, item.error, item.name);
      assert.deepEqual(run.notices, target === 'report' ? [item.error] : [], `${item.name}: notice for ${target}`);
      if (item.tracksStopped) assert.ok(item.media.log.includes('track-stop'), item.name);
      item.media.log.length = 0;
    }
  }
});

test('a recording without sound is refused, a failed dictation also as a notice', async () => {
  for (const target of ['upload', 'report']) {
    const run = setUp();
    await run.controller.startRecording(target);
    run.controller.stopRecording();
    const text = 'Die Aufnahme enthält keine Audiodaten. Bitte Mikrofonzugriff und Eingabegerät prüfen.';
    assert.equal(run.state.recording.error, text);
    assert.deepEqual(run.notices, target === 'report' ? [text] : []);
    assert.deepEqual(run.state.pendingUploads, []);
    assert.equal(run.state.report.audio, null);
  }
});

test('cancel drops the audio; a report dictation returns to the reports', async () => {
  const run = setUp();
  await run.controller.startRecording('report');
  run.media.speak([0.5, 0.5]);
  run.state.workspace = 'capture';
  run.controller.cancelRecording();
  assert.equal(run.state.recording.active, false);
  assert.equal(run.state.report.audio, null);
  assert.equal(run.state.workspace, 'reports');
  assert.deepEqual(run.notices, []);
});

test('an unplugged microphone ends the recording with what was taken', async () => {
  const run = setUp();
  await run.controller.startRecording('upload');
  run.media.speak([0.5, 0.5, 0.5]);
  run.media.unplug();
  await flush();
  assert.equal(run.state.pendingUploads.length, 1);
  assert.equal(run.state.pendingUploads[0].size, 44 + 6);
});

function nativeBackEnd(size = 300000, extra = {}) {
  return {
    start_capturon: () => '42',
    stop_capturon: () => ({ size }),
    store_recovered_capturon: ({ filename }) => ({ audioPath: `/data/audio/1-${filename}.vault`, size, seconds: 0 }),
    capturon_level: () => 0.25,
    ...extra,
  };
}

const NATIVE_NAME = 'Videositzung 12-12-2026--15-10-45.m4a';
const sessionSteps = (calls) =>
  calls
    .filter(([command]) => ['stop_capturon', 'store_recovered_capturon', 'store', 'read_capturon', 'save', 'release_capturon'].includes(command))
    .map(([command, args]) => (command === 'save' ? `save with ${args} waiting` : command));

test('a session recording is confirmed, stored from its working folder and handed over as M4A', async () => {
  const run = setUp({ backEnd: nativeBackEnd() });
  await run.controller.startRecording('upload', true);
  assert.equal(run.state.recording.videoSession, true);
  run.advance(250);
  await flush();
  assert.ok(run.calls.some(([command]) => command === 'capturon_level'));
  run.advance(65000);
  run.controller.stopRecording();
  assert.equal(run.state.recording.active, true, 'stays active while it is exported and stored');
  await flush();
  await flush();
  assert.deepEqual(run.state.pendingUploads, [
    { name: NATIVE_NAME, size: 300000, type: 'audio/mp4', duration: '01:05', audioPath: `/data/audio/1-${NATIVE_NAME}.vault` },
  ]);
  assert.deepEqual(
    run.calls.find(([command]) => command === 'store_recovered_capturon'),
    ['store_recovered_capturon', { id: '42', filename: NATIVE_NAME }],
  );
  assert.deepEqual(powerCalls(run.calls), [true, false]);
});

// The working folder is what the recovery brings a session back from: it goes only once a
// saved workspace offers the stored recording, also when the first saves fail.
test('a session recording\'s working folder goes only once the workspace that offers it is saved', async () => {
  for (const target of ['upload', 'report']) {
    const run = setUp({ backEnd: nativeBackEnd() });
    await run.controller.startRecording(target, true);
    run.controller.stopRecording();
    await run.next();
    assert.deepEqual(
      sessionSteps(run.calls),
      ['stop_capturon', 'store_recovered_capturon', `save with ${target === 'upload' ? 1 : 0} waiting`, 'release_capturon'],
      target,
    );
    if (target === 'report') assert.equal(run.state.report.audio.audioPath, `/data/audio/1-${NATIVE_NAME}.vault`);
  }

  const run = setUp({ backEnd: nativeBackEnd(), savesFail: 2 });
  await run.controller.startRecording('upload', true);
  run.controller.stopRecording();
  await run.next();
  assert.equal(run.state.recording.active, false, 'handed over: the failed save is the saver\'s to tell');
  assert.equal(run.state.pendingUploads.length, 1);
  await run.next();
  assert.deepEqual(sessionSteps(run.calls), ['stop_capturon', 'store_recovered_capturon', 'save with 1 waiting', 'save with 1 waiting']);
  await run.next();
  assert.deepEqual(sessionSteps(run.calls).slice(4), ['save with 1 waiting', 'release_capturon']);
});

// The store fails (a full disk): the working folder keeps everything and the recovery after the
// next unlock stores it; the page says so, offers nothing it does not have and lets nothing go.
test('a session recording that cannot be stored stays in its working folder, with a word why', async () => {
  const run = setUp({
    backEnd: nativeBackEnd(300000, {
      store_recovered_capturon: () => {
        throw new Error('Audiodatei konnte nicht lokal gespeichert werden: No space left on device');
      },
    }),
  });
  await run.controller.startRecording('upload', true);
  run.controller.stopRecording();
  await run.next();
  assert.equal(run.state.recording.active, false);
  assert.deepEqual(run.state.pendingUploads, []);
  assert.equal(
    run.state.recording.error,
    'Die Aufnahme konnte nicht verschlüsselt gespeichert werden: Audiodatei konnte nicht lokal gespeichert werden: No space left on device ' +
      'Ihre Aufnahmedateien bleiben erhalten; beim nächsten Entsperren wird es erneut versucht.',
  );
  assert.deepEqual(sessionSteps(run.calls), ['stop_capturon', 'store_recovered_capturon']);
  assert.equal(isHeldSession('42'), false, 'left to the recovery after the next unlock');
});

test('a recording that cannot be stored at once stays pending in the page, with a word why', async () => {
  const run = setUp({ storeFails: 'Audio konnte nicht gespeichert werden: Datenträger voll' });
  await run.controller.startRecording('upload');
  run.media.speak(new Array(160).fill(0.25));
  run.controller.stopRecording();
  await flush();
  const [file] = run.state.pendingUploads;
  assert.ok(file instanceof File, 'the recording itself is kept');
  assert.equal(run.state.recording.active, false);
  assert.match(run.state.recording.error, /^Die Aufnahme konnte nicht verschlüsselt gespeichert werden und ist bisher nur in diesem Fenster vorhanden\. /);

  // Neither the next recording nor a fresh capture view lets it go.
  await run.controller.startRecording('upload');
  run.media.speak(new Array(160).fill(0.25));
  run.controller.stopRecording();
  await flush();
  openCapture(run.state);
  assert.equal(run.state.pendingUploads.length, 2);
  assert.equal(run.state.pendingUploads[0], file);
});

test('session recording refusals and failures', async () => {
  const cases = [
    { name: 'consent refused', confirm: false, backEnd: nativeBackEnd(), error: '', commands: [] },
    {
      name: 'start fails',
      backEnd: nativeBackEnd(300000, {
        start_capturon: () => {
          throw new Error('Capturon läuft bereits.');
        },
      }),
      error: 'Gesprächsaufnahme konnte nicht gestartet werden: Capturon läuft bereits.',
      commands: ['start_capturon', 'set_recording_power_state'],
    },
    {
      name: 'power state fails: the session is discarded',
      backEnd: nativeBackEnd(300000, {
        set_recording_power_state: ({ active }) => {
          if (active) throw new Error('nope');
        },
      }),
      error: 'Gesprächsaufnahme konnte nicht gestartet werden: nope',
      commands: ['start_capturon', 'set_recording_power_state', 'release_capturon', 'set_recording_power_state'],
    },
  ];
  for (const item of cases) {
    const run = setUp({ confirm: item.confirm ?? true, backEnd: item.backEnd });
    await run.controller.startRecording('upload', true);
    assert.equal(run.state.recording.active, false, item.name);
    assert.equal(run.state.recording.error, item.error, item.name);
    assert.deepEqual(
      run.calls.map(([command]) => command),
      item.commands,
      item.name,
    );
  }
  const run = setUp({ backEnd: nativeBackEnd(0) });
  await run.controller.startRecording('upload', true);
  run.controller.stopRecording();
  await flush();
  assert.equal(
    run.state.recording.error,
    'Gesprächsaufnahme fehlgeschlagen: Native Aufnahme konnte nicht vollständig gelesen werden.',
  );
  assert.equal(run.state.recording.active, false);
});

test('cancelling a session recording releases it once and drops late data', async () => {
  const run = setUp({ backEnd: nativeBackEnd() });
  await run.controller.startRecording('upload', true);
  run.controller.stopRecording();
  run.controller.cancelRecording();
  await flush();
  await flush();
  assert.equal(run.state.recording.active, false);
  assert.deepEqual(run.state.pendingUploads, []);
  assert.equal(run.calls.filter(([command]) => command === 'release_capturon').length, 1);
});

// The capture ended on its own, or the stop failed: the clock stops, the cause is on screen,
// nothing is released, and what was recorded is stored from the working folder at once.
test('a session whose capture ends or whose stop fails is never released and is stored from its folder', async () => {
  const FULL = 'Kein Speicherplatz mehr frei: Die Aufnahme konnte nicht weiter gespeichert werden.';
  const failing = (text) => () => {
    throw new Error(text);
  };
  const saved = 'Das bis dahin Aufgenommene wurde gesichert und wartet auf die Verarbeitung.';
  const cases = [
    {
      why: 'the capture ends on its own (full disk)',
      backEnd: { capturon_level: failing(FULL), stop_capturon: failing('Broken pipe') },
      ends: true,
      rescue: async () => ({ skipped: [], saveError: '' }),
      error: `Die Aufnahme wurde unerwartet beendet: ${FULL} ${saved}`,
    },
    {
      why: 'the stop fails',
      backEnd: { stop_capturon: failing('Connection terminated') },
      rescue: async () => ({ skipped: ['microphone.caf'], saveError: '' }),
      error: `Gesprächsaufnahme fehlgeschlagen: Connection terminated ${saved} Die Tonspur „Mikrofon“ war leer oder beschädigt und fehlt in der Aufnahme.`,
    },
    {
      why: 'the stop times out and the recovery fails too',
      backEnd: { stop_capturon: failing('Audioexport hat das Zeitlimit überschritten.') },
      rescue: failing('Audioexport fehlgeschlagen.'),
      error:
        'Gesprächsaufnahme fehlgeschlagen: Audioexport hat das Zeitlimit überschritten. Das bis dahin Aufgenommene konnte noch nicht gesichert werden: ' +
        'Audioexport fehlgeschlagen. Ihre Aufnahmedateien bleiben erhalten; beim nächsten Entsperren wird es erneut versucht.',
    },
  ];
  for (const c of cases) {
    const run = setUp({ backEnd: nativeBackEnd(300000, c.backEnd), rescue: c.rescue });
    await run.controller.startRecording('upload', true);
    if (c.ends) {
      run.advance(250);
      await flush();
      assert.match(run.state.recording.error, /^Die Aufnahme wurde unerwartet beendet: Kein Speicherplatz mehr frei/, c.why);
      assert.equal(run.intervals.size, 0, `${c.why}: the clock stops`);
    } else {
      run.controller.stopRecording();
      assert.equal(run.state.recording.stopping, true, `${c.why}: says it prepares the recording`);
    }
    await flush();
    await flush();
    assert.equal(run.state.recording.active, false, c.why);
    assert.equal(run.state.recording.error, c.error, c.why);
    const names = run.calls.map(([command]) => command);
    assert.equal(names.includes('release_capturon'), false, `${c.why}: never released`);
    assert.deepEqual(run.calls.filter(([command]) => command === 'rescue'), [['rescue', '42']], c.why);
  }
});
