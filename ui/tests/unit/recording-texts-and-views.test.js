import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  durationText,
  elapsedSeconds,
  entryTitle,
  isAcceptedUpload,
  isValidTranscript,
  newEntryId,
  recordingFileName,
  sizeText,
} from '../../src/features/recordings/recording-format.js';
import { transcriptParagraphs } from '../../src/features/recordings/transcript-paragraphs.js';
import { createWordExporter, exportFileName, wordDocument } from '../../src/features/recordings/word-export.js';
import { barHeights, createLevelMeter, spectrumLevel } from '../../src/features/recordings/level-meter.js';

test('clock and duration texts', () => {
  const cases = [
    [0, 999, '00:00'],
    [1000, 1999, '00:00'],
    [0, 425000, '07:05'],
    [0, 4500000, '75:00'],
    [5000, 1000, '00:00'],
    [0, 6000000, '100:00'],
  ];
  for (const [start, now, text] of cases) {
    assert.equal(durationText(elapsedSeconds(start, now)), text, `${start}..${now}`);
  }
});

test('size texts', () => {
  const cases = [
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [1572864, '1.5 MB'],
  ];
  for (const [bytes, text] of cases) assert.equal(sizeText(bytes), text, String(bytes));
});

test('titles of new entries and names of recorded files', () => {
  const titles = [
    ['Sitzung.final.m4a', 'Sitzung.final'],
    ['.wav', 'Neue Aufzeichnung'],
    ['Gespräch', 'Gespräch'],
    ['Sitzung.', 'Sitzung.'],
    ['a.b/c', 'a.b/c'],
  ];
  for (const [name, title] of titles) assert.equal(entryTitle(name), title, name);
  const at = new Date(2026, 11, 12, 15, 10, 45);
  const microphone = recordingFileName({ native: false, mimeType: 'audio/wav', at });
  assert.equal(microphone, 'Aufzeichnung 12-12-2026--15-10-45.wav');
  assert.equal(
    recordingFileName({ native: true, mimeType: 'audio/mp4', at: new Date(2027, 0, 2, 3, 4, 5) }),
    'Videositzung 02-01-2027--03-04-05.m4a',
  );
});

test('accepted upload types and valid transcripts', () => {
  const files = [
    [{ name: 'a.mp3', type: 'audio/mpeg' }, true],
    [{ name: 'b.mov', type: 'video/quicktime' }, true],
    [{ name: 'C.MKV', type: '' }, true],
    [{ name: 'd.amr', type: '' }, true],
    [{ name: 'e.pdf', type: 'application/pdf' }, false],
    [{ name: 'f.wav.txt', type: 'text/plain' }, false],
  ];
  for (const [file, accepted] of files) assert.equal(isAcceptedUpload(file), accepted, file.name);
  for (const [text, valid] of [
    ['  Hallo ', true],
    ['   ', false],
    [null, false],
    ['Die lokale Transkription wurde nicht abgeschlossen. Fehler', false],
  ]) {
    assert.equal(isValidTranscript(text), valid, String(text));
  }
});

test('a new entry id that is taken is drawn again', () => {
  const draws = [0.5, 0.5, 0.25];
  const id = newEntryId(1000, () => draws.shift(), new Set([51000]));
  assert.equal(id, 26000);
  assert.equal(newEntryId(1000, () => 0, new Set([1000])), 1001, 'a random source stuck on one value still ends');
});

test('transcript paragraphs', () => {
  const sentence = (text, speaker, extra = {}) => ({ sentence: text, speaker, ...extra });
  const cases = [
    {
      name: 'speaker change',
      sentences: [sentence('Guten Tag.', 'A'), sentence('Hallo.', 'B')],
      expected: [
        { speaker: 'A', text: 'Guten Tag.' },
        { speaker: 'B', text: 'Hallo.' },
      ],
    },
    {
      name: 'four sentences make a paragraph',
      sentences: ['Eins.', 'Zwei!', 'Drei?', 'Vier…', 'Fünf.'].map((text) => sentence(text, 'A')),
      expected: [
        { speaker: 'A', text: 'Eins. Zwei! Drei? Vier…' },
        { speaker: 'A', text: 'Fünf.' },
      ],
    },
    {
      name: 'closing quotes and brackets after the sentence end',
      sentences: [sentence('Er sagte „nein.“ Dann (ging er.) Gut.» Ja.', 'A'), sentence('Weiter', 'A')],
      expected: [
        { speaker: 'A', text: 'Er sagte „nein.“ Dann (ging er.) Gut.» Ja.' },
        { speaker: 'A', text: 'Weiter' },
      ],
    },
    {
      name: 'a pause of 1.5 or more, measured from the last finite end',
      sentences: [
        { text: 'a', startTime: 0, endTime: 1 },
        { text: 'b', start_time: 2.4, end_time: 'x' },
        { text: 'c', start_time: 2.5, end_time: 3 },
      ],
      expected: [
        { speaker: '', text: 'a b' },
        { speaker: '', text: 'c' },
      ],
    },
    {
      name: 'engine segments with t0_ms/t1_ms follow speakers only; unknown speaker counts as none',
      sentences: [
        { text: ' eins ', t0_ms: 0, t1_ms: 100, speaker: 'Unbekannt' },
        { text: 'zwei', t0_ms: 90000, t1_ms: 91000 },
        { sentence: '  ', text: 'drei' },
        { text: '' },
        null,
        'lose',
      ],
      expected: [{ speaker: '', text: 'eins zwei drei' }],
    },
    {
      name: '500 characters close a paragraph at a sentence end',
      sentences: [sentence(`${'x'.repeat(499)}.`, 'A'), sentence('y', 'A')],
      expected: [
        { speaker: 'A', text: `${'x'.repeat(499)}.` },
        { speaker: 'A', text: 'y' },
      ],
    },
    { name: 'not a list', sentences: { text: 'a' }, expected: [] },
  ];
  for (const { name, sentences, expected } of cases) assert.deepEqual(transcriptParagraphs(sentences), expected, name);
});

test('export file names and the Word-readable page', () => {
  assert.equal(exportFileName('Sitzung 3/4: Verlauf Zusammenfassung'), 'Sitzung 3-4- Verlauf Zusammenfassung.doc');
  assert.equal(exportFileName('a\\b*c?d"e<f>g|h'), 'a-b-c-d-e-f-g-h.doc');
  // Long titles are cut by bytes at a character boundary, keeping the suffix: a file name holds
  // at most 255 bytes.
  const bytes = (text) => Buffer.byteLength(text, 'utf8');
  for (const [title, kept] of [
    ['a'.repeat(251), 'a'.repeat(251)],
    ['b'.repeat(300), 'b'.repeat(251)],
    ['ä'.repeat(200), 'ä'.repeat(125)],
    ['😀'.repeat(100), '😀'.repeat(62)],
    ['/'.repeat(300), '-'.repeat(251)],
  ]) {
    const name = exportFileName(title);
    assert.equal(name, `${kept}.doc`, title.slice(0, 4));
    assert.ok(bytes(name) <= 255);
  }
  const page = wordDocument('### Befund\n**Wichtig** <b>x</b>');
  assert.ok(!page.includes('\n'));
  assert.ok(page.startsWith('<!doctype html><html><head><meta charset="utf-8"><style>body{font-family:'));
  assert.ok(page.includes('strong{font-weight:700;color:#111827}</style></head><body>'));
  assert.ok(page.includes('&lt;b&gt;x&lt;/b&gt;'));
  assert.ok(page.endsWith('</body></html>'));
  const order = ['body{', 'h3{', 'p{', 'ul{', 'li{', 'strong{'].map((rule) => page.indexOf(rule));
  assert.deepEqual([...order].sort((a, b) => a - b), order);
});

test('exportWord asks, saves and tells where', async () => {
  const cases = [
    {
      name: 'saved',
      confirm: true,
      answer: 'C:\\Users\\u/Downloads/Bericht.doc',
      result: true,
      notice: 'Gespeichert in Downloads: Bericht.doc',
    },
    { name: 'refused', confirm: false, result: false, notice: null, calls: 0 },
    {
      name: 'failed',
      confirm: true,
      failure: 'Export exceeds the 10 MB limit.',
      result: false,
      notice: /^Download fehlgeschlagen: /,
    },
  ];
  for (const item of cases) {
    const calls = [];
    const notices = [];
    const exportWord = createWordExporter({
      invoke: async (command, args) => {
        calls.push([command, args]);
        if (item.failure) throw item.failure;
        return item.answer;
      },
      confirmLocal: async (text, options) => {
        assert.match(text, /Klartext-Export jetzt erstellen\?$/);
        assert.deepEqual(options, { confirmLabel: 'Erstellen', confirmClass: 'primary-button' });
        return item.confirm;
      },
      notify: (text) => notices.push(text),
    });
    assert.equal(await exportWord('Bericht', 'Text'), item.result, item.name);
    if (item.calls === 0) assert.equal(calls.length, 0);
    else {
      assert.equal(calls[0][0], 'save_export');
      assert.equal(calls[0][1].filename, 'Bericht.doc');
      assert.equal(calls[0][1].confirmed, true);
    }
    if (item.notice === null) assert.deepEqual(notices, []);
    else if (typeof item.notice === 'string') assert.deepEqual(notices, [item.notice]);
    else assert.match(notices[0], item.notice);
  }
});

test('level meter: spectrum level and bar heights', () => {
  const bins = new Uint8Array(128).fill(51);
  const { level, z } = spectrumLevel(bins, 128);
  assert.equal(z, 96);
  assert.equal(level, 1);
  const quiet = spectrumLevel(new Uint8Array(128).fill(10), 128).level;
  assert.ok(Math.abs(quiet - (10 / 255) * 5) < 1e-12);
  // A short history is stretched: earlier bars repeat the oldest level, the last bar the newest.
  const heights = barHeights([0.25, 0.5], new Uint8Array(128), 96, 38);
  assert.equal(heights.length, 38);
  assert.equal(heights[0], Math.round(8 + 0.2 * 84));
  assert.equal(heights[36], Math.round(8 + 0.2 * 84));
  assert.equal(heights[37], Math.round(8 + 0.4 * 84));
  const band = Math.round(8 + 0.55 * 84 * ((51 / 255) * 3.4));
  assert.deepEqual(barHeights([], bins, 96, 2), [band, band]);
});

test('level meter runs per frame while recording, waits for its bars and restarts cleanly', () => {
  const frames = [];
  const cancelled = [];
  let active = true;
  let bars = [];
  const meter = createLevelMeter({
    frames: {
      requestAnimationFrame: (callback) => frames.push(callback) - 1,
      cancelAnimationFrame: (handle) => cancelled.push(handle),
    },
    findBars: () => bars,
    isActive: () => active,
  });
  const source = { frequencyBinCount: 128, getByteFrequencyData: (array) => array.fill(51) };
  meter.start(source);
  frames.shift()();
  assert.equal(frames.length, 1, 'no bars yet: tried again next frame');
  const heights = [];
  bars = Array.from({ length: 38 }, (_, index) => ({ style: { setProperty: (name, value) => (heights[index] = [name, value]) } }));
  frames.shift()();
  assert.deepEqual(heights[0], ['--bar', '75%']);
  meter.start(source);
  assert.equal(cancelled.length, 1, 'a new start cancels the running frame');
  active = false;
  frames.length = 0;
  meter.start(source);
  frames.shift()();
  assert.equal(frames.length, 0, 'stops once the recording is over');
});
