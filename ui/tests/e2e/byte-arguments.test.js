// Byte arguments through the page's transport against the real back end: bytes handed over as
// Uint8Array reach the store unchanged, and arguments of the wrong kind get the same texts as
// in the real window (tests/app).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openTavrino } from './harness/tavrino-page.js';

const STORE = 'invalid args `bytes` for command `store_audio`: ';
const CHUNK = 'invalid args `chunk` for command `append_report_upload`: ';

// [what, call (page script with `ipc` and `handle`), expected error]
const REFUSALS = [
  ['text', "ipc.invoke('store_audio', { filename: 'a.wav', bytes: 'abc' })", `${STORE}invalid type: string "abc", expected a sequence`],
  ['object', "ipc.invoke('store_audio', { filename: 'a.wav', bytes: { length: 2 } })", `${STORE}invalid type: map, expected a sequence`],
  ['other typed array', "ipc.invoke('store_audio', { filename: 'a.wav', bytes: new Int16Array(2) })", `${STORE}invalid type: map, expected a sequence`],
  ['number over 255', "ipc.invoke('store_audio', { filename: 'a.wav', bytes: [1, 256] })", `${STORE}invalid value: integer \`256\`, expected u8`],
  [
    'bytes for a name',
    "ipc.invoke('store_audio', { filename: new Uint8Array([97]), bytes: [1] })",
    'invalid args `filename` for command `store_audio`: invalid type: sequence, expected a string',
  ],
  ['empty chunk', "ipc.invoke('append_report_upload', { handle, offset: 0, chunk: new Uint8Array(0) })", `${CHUNK}Upload-Block ist leer.`],
  ['chunk over 64 KiB', "ipc.invoke('append_report_upload', { handle, offset: 0, chunk: new Uint8Array(65537) })", `${CHUNK}Upload-Block ist zu groß.`],
];

test('byte arguments of the wrong kind or size get the texts of the JSON form', async (t) => {
  const app = await openTavrino();
  t.after(() => app.close());
  await app.goto();
  const handle = await app.page.evaluate(() =>
    window.__TAVRINO_IPC__.invoke('begin_report_upload', { filename: 'notiz.txt', size: 70000 }),
  );
  for (const [what, call, expected] of REFUSALS) {
    // The page's policy allows no eval: each call is its own function, built here.
    const answer = await app.page.evaluate(`(() => {
      const ipc = window.__TAVRINO_IPC__;
      const handle = ${JSON.stringify(handle)};
      return ${call}.then((ok) => ({ ok }), (error) => ({ error }));
    })()`);
    assert.deepEqual(answer, { error: expected }, what);
  }
});

test('a recording handed over as bytes is stored, and a piece of a larger buffer goes alone', async (t) => {
  const app = await openTavrino();
  t.after(() => app.close());
  await app.goto();
  const answers = await app.page.evaluate(async () => {
    const ipc = window.__TAVRINO_IPC__;
    await ipc.invoke('setup_vault', { password: 'korrekt-pferd-12' });
    const all = Uint8Array.from({ length: 1024 }, (_, i) => i & 255);
    const big = new Uint8Array(4096);
    big.set(all, 512);
    const results = [];
    for (const bytes of [all, all.buffer, big.subarray(512, 512 + 1024)]) {
      results.push(await ipc.invoke('store_audio', { filename: 'werte.wav', bytes }).then((ok) => ({ ok }), (error) => ({ error })));
    }
    return results;
  });
  assert.equal(answers.length, 3);
  const sent = app.calls.filter((call) => call.cmd === 'store_audio');
  for (const [index, answer] of answers.entries()) {
    assert.match(answer.ok ?? answer.error, /werte\.wav\.vault$/, `store ${index}`);
    assert.equal(sent[index].args.bytes.length, 1024, `store ${index}: only the piece crossed`);
    assert.deepEqual([...sent[index].args.bytes.subarray(250, 260)], [250, 251, 252, 253, 254, 255, 0, 1, 2, 3]);
  }
});
