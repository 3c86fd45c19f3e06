import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EngineClient, EngineJobStopped, sharedEngineClient } from '../../src/engine/engine-client.js';
import { persistAudioFile } from '../../src/engine/persist-audio.js';
import { createJobTracker } from '../../src/core/job-tracker.js';

// A back end whose every call waits until the test settles it.
function standInBackEnd() {
  const calls = [];
  const invoke = (command, args) =>
    new Promise((resolve, reject) => {
      calls.push({ command, args, resolve, reject });
    });
  return { calls, invoke };
}

const flush = () => new Promise((resolve) => setImmediate(resolve));

function setUp(invoke) {
  const jobs = createJobTracker();
  const backEnd = invoke ? { calls: [], invoke } : standInBackEnd();
  const engine = new EngineClient({ invoke: backEnd.invoke, jobs });
  return { jobs, engine, ...backEnd };
}

test('engine jobs run one at a time in the order they were asked for', async () => {
  const { engine, calls, jobs } = setUp();
  const first = engine.summarizeTranscript({ sourceText: 'a', llmModelId: 'm', documentationPrompt: 'p' });
  const second = engine.processRecording({ audioPath: '/x.vault', llmModelId: 'm', documentationPrompt: 'p' });
  await flush();
  assert.equal(calls.length, 1, 'the second job must wait for the first');
  assert.equal(calls[0].args.request.operation, 'summarize_transcript');
  assert.equal(jobs.running(), 2, 'a waiting job counts as running');
  assert.equal(engine.pending(), 2);

  calls[0].resolve({ summary: 'S' });
  assert.deepEqual(await first, { summary: 'S' });
  await flush();
  assert.equal(calls.length, 2);
  assert.equal(calls[1].args.request.operation, 'process_recording');
  assert.equal(jobs.running(), 1);
  calls[1].resolve({ transcript: 'T' });
  await second;
  assert.equal(jobs.running(), 0);
  assert.equal(engine.pending(), 0);
});

test('a job stopped while it waits never goes to the back end and no longer counts', async () => {
  const { engine, calls, jobs } = setUp();
  const ahead = engine.processRecording({ audioPath: '/a.vault', llmModelId: 'm', documentationPrompt: 'p', owner: 'A' });
  const stop = new AbortController();
  let turns = 0;
  const stopped = engine.processReport({
    sourceText: 's',
    llmModelId: 'm',
    reportPrompt: 'r',
    signal: stop.signal,
    owner: 'B',
    onTurn: () => (turns += 1),
  });
  const next = engine.summarizeTranscript({ sourceText: 't', llmModelId: 'm', documentationPrompt: 'p', owner: 'C' });
  await flush();
  assert.equal(jobs.running(), 3);
  stop.abort();
  await assert.rejects(stopped, EngineJobStopped);
  assert.equal(jobs.running(), 2, 'the stopped job settled at once');

  assert.equal(engine.atWork(), 'A');
  calls[0].resolve({ transcript: 'T' });
  await ahead;
  await flush();
  assert.deepEqual(
    calls.map(({ args }) => args.request.operation),
    ['process_recording', 'summarize_transcript'],
    'the job after the stopped one took its place',
  );
  assert.equal(turns, 0);
  assert.equal(engine.atWork(), 'C');
  calls[1].resolve({ summary: 'S' });
  await next;
  assert.equal(engine.atWork(), null);
  assert.equal(engine.pending(), 0);
});

test('a job no longer wanted when its turn comes never goes to the back end', async () => {
  const { engine, calls, jobs } = setUp();
  let kept = true;
  const ahead = engine.transcribeRecording({ audioPath: '/a.vault', llmModelId: 'm' });
  const deleted = engine.processRecording({ audioPath: '/b.vault', llmModelId: 'm', documentationPrompt: 'p', wanted: () => kept });
  await flush();
  kept = false;
  assert.equal(jobs.running(), 1, 'the lock does not wait for it');
  calls[0].resolve({ transcript: 'T' });
  await ahead;
  await assert.rejects(deleted, EngineJobStopped);
  assert.equal(calls.length, 1);
  assert.equal(engine.pending(), 0);
});

test('a job stopped once at the back end runs to its end and counts until then', async () => {
  const { engine, calls, jobs } = setUp();
  const stop = new AbortController();
  const job = engine.transcribeRecording({ audioPath: '/a.vault', llmModelId: 'm', signal: stop.signal, owner: 'A' });
  await flush();
  stop.abort();
  await flush();
  assert.equal(jobs.running(), 1);
  assert.equal(engine.atWork(), 'A');
  calls[0].resolve({ transcript: 'T' });
  assert.deepEqual(await job, { transcript: 'T' });
  assert.equal(jobs.running(), 0);
});

test('a failing job passes its error on and does not hold up the next', async () => {
  const { engine, calls, jobs } = setUp();
  const failing = engine.transcribeRecording({ audioPath: '/a.vault', llmModelId: 'm' });
  const next = engine.processReport({ sourceText: 's', llmModelId: 'm', reportPrompt: 'r' });
  await flush();
  calls[0].reject('Lokaler Dokumentationsserver ist nicht verfügbar.');
  await assert.rejects(failing, (error) => error === 'Lokaler Dokumentationsserver ist nicht verfügbar.');
  await flush();
  assert.equal(calls.length, 2);
  calls[1].resolve({ content: 'Bericht' });
  assert.deepEqual(await next, { content: 'Bericht' });
  assert.equal(jobs.running(), 0);
});

test('a job whose call throws at once still frees the queue', async () => {
  let count = 0;
  const { engine } = setUp((command, args) => {
    count += 1;
    if (count === 1) throw new Error('transport gone');
    return Promise.resolve(args.request.operation);
  });
  const first = engine.summarizeTranscript({ sourceText: 'a', llmModelId: 'm', documentationPrompt: 'p' });
  await assert.rejects(first, /transport gone/);
  assert.equal(await engine.transcribeRecording({ audioPath: '/a', llmModelId: 'm' }), 'transcribe_recording');
});

test('engine requests carry the snake-case keys of each operation', async () => {
  const cases = [
    [
      (engine) => engine.transcribeRecording({ audioPath: '/a.vault', llmModelId: 'llm' }),
      {
        operation: 'transcribe_recording',
        audio_path: '/a.vault',
        llm_model_id: 'llm',
        asr_model_id: 'parakeet-tdt-0-6b-v3',
      },
    ],
    [
      // Without a documentation model the key is left out and the back end refuses the request.
      (engine) => engine.transcribeRecording({ audioPath: '/a.vault', llmModelId: undefined }),
      { operation: 'transcribe_recording', audio_path: '/a.vault', asr_model_id: 'parakeet-tdt-0-6b-v3' },
    ],
    [
      (engine) => engine.summarizeTranscript({ sourceText: 'T', llmModelId: 'llm', documentationPrompt: 'P' }),
      { operation: 'summarize_transcript', llm_model_id: 'llm', source_text: 'T', documentation_prompt: 'P' },
    ],
    [
      (engine) => engine.processRecording({ audioPath: '/b.vault', llmModelId: 'llm', documentationPrompt: 'P' }),
      { operation: 'process_recording', audio_path: '/b.vault', llm_model_id: 'llm', documentation_prompt: 'P' },
    ],
    [
      (engine) => engine.processReport({ sourceText: 'S', llmModelId: 'llm', reportPrompt: 'R', visionHandles: ['h'] }),
      { operation: 'process_report', llm_model_id: 'llm', report_prompt: 'R', source_text: 'S', vision_handles: ['h'] },
    ],
  ];
  for (const [start, expected] of cases) {
    const sent = [];
    const { engine } = setUp((command, args) => {
      sent.push({ command, args });
      return Promise.resolve(null);
    });
    await start(engine);
    assert.deepEqual(sent, [{ command: 'run_engine', args: { request: expected } }]);
  }
});

test('a report file goes up in pieces of 65,536 bytes, one after the other', async () => {
  const bytes = new Uint8Array(100000).map((_, index) => index % 251);
  const sent = [];
  const { engine } = setUp((command, args) => {
    sent.push({ command, args });
    return Promise.resolve(command === 'begin_report_upload' ? 'h1' : null);
  });
  const handle = await engine.uploadReportFile(new File([bytes], 'Befund.pdf'));
  assert.equal(handle, 'h1');
  assert.deepEqual(sent[0], { command: 'begin_report_upload', args: { filename: 'Befund.pdf', size: 100000 } });
  assert.deepEqual(
    sent.slice(1).map(({ command, args }) => [command, args.handle, args.offset, args.chunk.length]),
    [
      ['append_report_upload', 'h1', 0, 65536],
      ['append_report_upload', 'h1', 65536, 34464],
    ],
  );
  assert.ok(sent[2].args.chunk instanceof Uint8Array);
  assert.deepEqual(sent[2].args.chunk, bytes.subarray(65536));
});

test('report file upload failures', async () => {
  const cases = [
    { name: 'empty file', size: 0, sent: [], error: /zwischen 1 Byte und 10 MB/ },
    { name: 'file over 10 MB', size: 10485761, sent: [], error: /zwischen 1 Byte und 10 MB/ },
    {
      name: 'failing piece releases its handle once',
      size: 70000,
      failAppendAt: 65536,
      sent: ['begin_report_upload', 'append_report_upload', 'append_report_upload', 'release_report_uploads'],
      error: /Upload-Block/,
    },
    {
      name: 'failing release keeps the append failure',
      size: 10,
      failAppendAt: 0,
      failRelease: true,
      sent: ['begin_report_upload', 'append_report_upload', 'release_report_uploads'],
      error: /Upload-Block/,
    },
  ];
  for (const item of cases) {
    const sent = [];
    const { engine, jobs } = setUp((command, args) => {
      sent.push(command);
      if (command === 'begin_report_upload') return Promise.resolve('h9');
      if (command === 'append_report_upload' && args.offset === item.failAppendAt) {
        return Promise.reject(new Error('Upload-Block ist leer.'));
      }
      if (command === 'release_report_uploads') {
        assert.deepEqual(args, { handles: ['h9'] });
        if (item.failRelease) return Promise.reject(new Error('release failed'));
      }
      return Promise.resolve(null);
    });
    const file = { name: 'a.pdf', size: item.size, slice: (from, to) => new Blob([new Uint8Array(to - from)]) };
    await assert.rejects(engine.uploadReportFile(file), item.error, item.name);
    assert.deepEqual(sent, item.sent, item.name);
    assert.equal(jobs.running(), 0, item.name);
  }
});

test('releasing no uploads sends nothing', async () => {
  const sent = [];
  const { engine } = setUp((command, args) => {
    sent.push([command, args]);
    return Promise.resolve(null);
  });
  await engine.releaseReportUploads([]);
  await engine.releaseReportUploads(['a', 'b']);
  assert.deepEqual(sent, [['release_report_uploads', { handles: ['a', 'b'] }]]);
});

test('persistAudioFile stores the whole file under its own name as bytes', async () => {
  const bytes = new Uint8Array([82, 73, 70, 70, 0, 255, 7]);
  const sent = [];
  const { engine } = setUp((command, args) => {
    sent.push({ command, args });
    return Promise.resolve('/data/audio/1-Aufzeichnung.wav.vault');
  });
  const entry = { id: 1, audioPath: '' };
  const path = await persistAudioFile(engine, new File([bytes], 'Aufzeichnung.wav'), entry);
  assert.equal(path, '/data/audio/1-Aufzeichnung.wav.vault');
  assert.equal(entry.audioPath, path);
  assert.equal(sent.length, 1);
  assert.equal(sent[0].command, 'store_audio');
  assert.equal(sent[0].args.filename, 'Aufzeichnung.wav');
  assert.ok(sent[0].args.bytes instanceof Uint8Array);
  assert.deepEqual([...sent[0].args.bytes], [...bytes]);
  assert.equal(await persistAudioFile(engine, new File([bytes], 'b.m4a')), '/data/audio/1-Aufzeichnung.wav.vault');
});

test('features of one page session share one client and so one queue', () => {
  const jobs = createJobTracker();
  const invoke = async () => null;
  const first = sharedEngineClient({ invoke, jobs });
  assert.equal(sharedEngineClient({ invoke, jobs }), first);
  assert.notEqual(sharedEngineClient({ invoke, jobs: createJobTracker() }), first);
});
