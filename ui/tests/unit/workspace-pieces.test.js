// The workspace's stored text written in pieces: the same text as JSON.stringify with every
// object's keys in UTF-8 byte order (the form the back end stores), and an entry's text kept
// exactly as long as the entry is unchanged.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CACHED_LISTS, StoredTextWriter, samePieces } from '../../src/workspace/stored-text.js';
import { WorkspaceSaver } from '../../src/workspace/workspace-saver.js';
import { WorkspaceLoader, workspaceSnapshot } from '../../src/workspace/workspace-loader.js';
import { createAppState } from '../../src/core/app-state.js';
import { migrateWorkspace } from '../../src/workspace/migration.js';
import { outlinedDocument, releaseEntries } from '../../src/workspace/outlined-document.js';

// Independent of the writer: JSON.stringify's own value, re-written with keys ordered by their
// UTF-8 bytes.
function reference(document) {
  const byBytes = (a, b) => Buffer.compare(Buffer.from(a, 'utf8'), Buffer.from(b, 'utf8'));
  const write = (value) => {
    if (Array.isArray(value)) return `[${value.map(write).join(',')}]`;
    if (value !== null && typeof value === 'object') {
      return `{${Object.keys(value).sort(byBytes).map((key) => `${JSON.stringify(key)}:${write(value[key])}`).join(',')}}`;
    }
    return JSON.stringify(value);
  };
  const plain = JSON.stringify(document);
  return plain === undefined ? 'null' : write(JSON.parse(plain));
}

const recording = (fields = {}) => ({
  title: 'Sitzung 1',
  id: 1765000000017,
  status: 'COMPLETED',
  transcript: 'Die Patientin berichtet über Schlafprobleme.',
  sentences: [{ t1_ms: 3610, t0_ms: 0, text: 'Die Patientin berichtet.' }],
  summary: '## Anlass\n- Schlaf',
  documentationTemplateId: null,
  ...fields,
});

test('the written text is JSON.stringify with sorted keys, whatever the entries hold', () => {
  const cases = [
    ['an ordinary document', { userName: 'Dr. A', recordings: [recording()], profile: { name: 'A', salutation: '' } }],
    ['escapes', { recordings: [recording({ title: 'Zitat "x" \\ Pfad\n\t\u0001\u001f\u007f\u2028\u2029' })] }],
    ['lone surrogates', { recordings: [recording({ summary: 'a\ud800b\udc00' })] }],
    ['non-ASCII text and keys', { recordings: [{ 'ä': 1, 'z': 2, '😀': 3, '\uffff': 4, 'Ärger': 'Übelkeit „Grübeln“ 😀' }] }],
    ['keys that look like numbers', { recordings: [{ 10: 'a', 9: 'b', a: 'c', '-1': 'd', '01': 'e' }] }],
    ['keys the page does not know, at every level', { zusatz: { b: 1, a: [{ y: 1, x: 2 }] }, recordings: [recording({ neu: { z: 0, a: 1 } })] }],
    ['damaged entries', { recordings: [null, 5, 'Text', [3, { b: 1, a: 2 }], true, recording()], reports: [[], {}] }],
    ['values JSON.stringify drops or turns into null', {
      recordings: [recording({ gone: undefined, fn: () => 1, nan: NaN, inf: -Infinity, zero: -0, list: [undefined, () => 1] })],
    }],
    ['objects with toJSON and boxed values', { recordings: [{ when: new Date(0), n: Object(5), s: Object('x') }], profile: { at: new Date(1) } }],
    ['numbers', { recordings: [{ a: 1e21, b: 1.5e-7, c: 0.1, d: 9007199254740993, e: -12 }] }],
    ['a list key holding something else', { recordings: { 0: 'nein' }, reports: 'keine' }],
    ['no lists, nothing at all', {}],
    ['not an object', [1, { b: 2, a: 1 }]],
    ['null', null],
  ];
  for (const [what, document] of cases) {
    const writer = new StoredTextWriter();
    assert.equal(writer.text(document), reference(document), what);
    // Written once more, now from the kept entry texts.
    assert.equal(writer.text(document), reference(document), `${what}, again`);
  }
});

test('an entry keeps its text exactly while it is unchanged', () => {
  const writer = new StoredTextWriter();
  const entries = [recording({ id: 1 }), recording({ id: 2 }), recording({ id: 3 })];
  const document = { recordings: entries, userName: 'A' };
  const before = writer.pieces(document);
  const index = (entry) => 1 + 2 * entries.indexOf(entry);
  // [what, change to the second entry]
  const changes = [
    ['a field set in place', (entry) => { entry.title = 'Neu'; }],
    ['a field added', (entry) => { entry.person = 'Frau'; }],
    ['a field removed', (entry) => { delete entry.summary; }],
    ['its segments replaced', (entry) => { entry.sentences = []; }],
    ['a field set to an equal value', (entry) => { entry.title = `${entry.title}`; }],
  ];
  let previous = before;
  for (const [what, change] of changes) {
    change(entries[1]);
    const pieces = writer.pieces(document);
    assert.equal(pieces.join(''), reference(document), what);
    assert.equal(pieces[index(entries[0])], before[index(entries[0])], `${what}: the others keep their very text`);
    assert.equal(pieces[index(entries[2])], before[index(entries[2])], what);
    if (what.includes('equal value')) assert.ok(samePieces(pieces, previous), what);
    else assert.ok(!samePieces(pieces, previous), what);
    previous = pieces;
  }
  // The same entry in two documents, and entries moved: the text goes with the entry.
  document.recordings = [entries[2], entries[0]];
  assert.equal(writer.text(document), reference(document));
});

test('the saver sends the stored text and saves only changes', async () => {
  const document = { recordings: [recording({ id: 1 }), recording({ id: 2 })], userName: 'A' };
  const sent = [];
  const saver = new WorkspaceSaver({
    snapshot: () => document,
    save: async (doc, text) => sent.push({ doc, text }),
    timers: { setTimeout: () => 1, clearTimeout: () => {} },
  });
  assert.equal(await saver.flush(), true);
  assert.equal(sent[0].doc, document);
  assert.equal(sent[0].text, reference(document));
  assert.equal(await saver.flush(), false);
  document.recordings[1].summary = 'Geändert';
  assert.equal(await saver.flush(), true);
  assert.equal(sent[1].text, reference(document));

  // Primed with the stored text: equal text is no change, a different text is.
  saver.primeText(reference(document));
  assert.equal(await saver.flush(), false);
  saver.primeText(JSON.stringify(document));
  assert.equal(await saver.flush(), true);
  assert.equal(sent.length, 3);
});

test('a loaded text lends its entries their texts: nothing is written again until it changes', async () => {
  const tricky = [
    recording({ id: 1, title: 'ends in a backslash \\', summary: 'quote \\" and brackets ]}{[ , :' }),
    recording({ id: 2, sentences: [{ t0_ms: 0, t1_ms: -1.5e-7, text: '"' }, [], {}], extra: [null, true, 1e21] }),
    'ein beschädigter Eintrag',
    7,
    null,
  ];
  const state = createAppState();
  migrateWorkspace(state);
  state.recordings = tricky;
  state.reports = [{ id: 3, content: 'Bericht' }];
  state.userName = 'Dr. A';
  const stored = reference(workspaceSnapshot(state));
  // The text is cut where the writer cuts: each entry's piece is that entry's text.
  const parsed = JSON.parse(stored);
  const pieces = new StoredTextWriter().adopt(stored, parsed);
  assert.ok(pieces !== null);
  assert.equal(pieces.join(''), stored);
  assert.deepEqual(pieces.filter((piece) => parsed.recordings.some((entry) => reference(entry) === piece)).length, tricky.length);
  assert.equal(new StoredTextWriter().adopt(JSON.stringify(parsed, null, 1), parsed), null, 'not compact');

  const sent = [];
  const fresh = createAppState();
  const saver = new WorkspaceSaver({
    snapshot: () => workspaceSnapshot(fresh),
    save: async (doc, text) => sent.push(text),
    timers: { setTimeout: () => 1, clearTimeout: () => {} },
  });
  const client = { load: async () => assert.fail('loaded as text'), loadText: async () => stored };
  const loader = new WorkspaceLoader({ state: fresh, client, saver, render: () => {} });
  await loader.hydrate();
  assert.equal(await saver.flush(), false);
  fresh.recordings[1].title = 'Neu';
  assert.equal(await saver.flush(), true);
  assert.equal(sent[0], reference(workspaceSnapshot(fresh)));
});

// A transport that keeps texts by number, as the window's bridge does.
function fakeKeeper({ refuse = () => false } = {}) {
  const kept = new Map();
  let next = 1;
  return {
    kept,
    keeps: 0,
    read: new Set(),
    keep(text) {
      if (refuse(text)) return null;
      this.keeps += 1;
      kept.set(next, text);
      return next++;
    },
    // A text the transport kept of its own accord (an outlined answer's part).
    hold(text) {
      kept.set(next, text);
      return next++;
    },
    // Parts of a kept answer, by their positions in its value's text.
    parts({ number, offset }, ranges) {
      const whole = kept.get(number);
      const numbers = [];
      for (let i = 0; i < ranges.length; i += 2) {
        kept.set(next, whole.slice(ranges[i] + offset, ranges[i + 1] + offset));
        numbers.push(next++);
      }
      return numbers;
    },
    // An answer as the transport keeps it, with the head it strips.
    answer(text) {
      kept.set(next, `{"ok":${text}}`);
      return { number: next++, offset: 6 };
    },
    release(number) {
      kept.delete(number);
    },
    // The text the transport sends for `parts`; or the text kept under a number, as the page
    // reads it.
    text(parts) {
      if (typeof parts === 'number') {
        this.read.add(parts);
        return kept.get(parts) ?? null;
      }
      return parts.map((part) => (typeof part === 'number' ? kept.get(part) : part)).join('');
    },
  };
}

function manualTimers() {
  const due = [];
  return {
    setTimeout: (callback) => due.push(callback),
    clearTimeout: () => {},
    runAll() {
      while (due.length) due.shift()();
    },
  };
}

test('with a keeper each entry text is handed over once and sent by its number', async () => {
  const keeper = fakeKeeper({ refuse: (text) => text.includes('zu groß') });
  const document = {
    recordings: [recording({ id: 1 }), recording({ id: 2 }), recording({ id: 3, summary: 'zu groß' })],
    userName: 'A',
  };
  const sent = [];
  const saver = new WorkspaceSaver({
    snapshot: () => document,
    save: async (doc, parts) => sent.push(parts),
    timers: manualTimers(),
    keeper,
  });
  assert.equal(await saver.flush(), true);
  assert.ok(Array.isArray(sent[0]));
  assert.equal(keeper.text(sent[0]), reference(document));
  assert.equal(sent[0].filter((part) => typeof part === 'number').length, 2, 'a text the keeper refuses goes as text');
  assert.equal(keeper.keeps, 2);

  document.recordings[1].title = 'Neu';
  assert.equal(await saver.flush(), true);
  assert.equal(keeper.text(sent[1]), reference(document));
  assert.equal(keeper.keeps, 3, 'only the changed entry is handed over again');
  assert.equal(sent[1][1], sent[0][1], 'the unchanged entry goes by the same number');
});

// The stored text of a page state holding `recordings`, as the back end keeps it.
function storedWith(recordings) {
  const state = createAppState();
  migrateWorkspace(state);
  state.recordings = recordings;
  state.userName = 'Dr. A';
  return reference(workspaceSnapshot(state));
}

// A fresh page loading through `client`, its saver sending parts to `keeper`.
async function loadedWithKeeper(keeper, client) {
  const timers = manualTimers();
  const sent = [];
  const state = createAppState();
  const saver = new WorkspaceSaver({
    snapshot: () => workspaceSnapshot(state),
    save: async (doc, parts) => sent.push(parts),
    timers,
    keeper,
  });
  await new WorkspaceLoader({ state, client, saver, render: () => {} }).hydrate();
  return { state, saver, sent, timers };
}

test('with a keeper a loaded text is handed over between other work and not saved again', async () => {
  const stored = storedWith([recording({ id: 1 }), recording({ id: 2, title: 'Zitat „x“ \\ "y"' }), 'beschädigt']);
  const keeper = fakeKeeper();
  const { state: fresh, saver, sent, timers } = await loadedWithKeeper(keeper, { loadText: async () => stored });
  assert.equal(keeper.keeps, 0, 'nothing handed over while the page draws');
  timers.runAll();
  // Every entry of every list (recordings and the built-in templates), the damaged one aside.
  const parsed = JSON.parse(stored);
  const entries = CACHED_LISTS.flatMap((name) => parsed[name] ?? []).filter((entry) => typeof entry === 'object');
  assert.equal(keeper.keeps, entries.length);
  assert.equal(await saver.flush(), false);
  fresh.recordings[0].status = 'FAILED';
  assert.equal(await saver.flush(), true);
  assert.equal(keeper.text(sent[0]), reference(workspaceSnapshot(fresh)));
  assert.equal(keeper.keeps, entries.length + 1);
});

test('with a kept answer the loaded entries are taken from it by position, nothing handed over again', async () => {
  const stored = storedWith([recording({ id: 1, title: 'Zitat „x“ 😀 \\ "y"' }), 7, recording({ id: 2, summary: '\u2028 ]}' })]);
  const keeper = fakeKeeper();
  const answer = keeper.answer(stored);
  const client = { loadKeptText: async () => ({ text: stored, kept: answer }), releaseKept: () => assert.fail('adopted') };
  const { state: fresh, saver, sent, timers } = await loadedWithKeeper(keeper, client);
  timers.runAll();
  assert.equal(keeper.keeps, 0, 'no entry written out again');
  assert.ok(!keeper.kept.has(answer.number), 'the whole answer is let go');
  assert.equal(await saver.flush(), false);
  fresh.recordings[2].title = 'Neu';
  assert.equal(await saver.flush(), true);
  assert.equal(keeper.text(sent[0]), reference(workspaceSnapshot(fresh)));
  assert.equal(keeper.keeps, 1);
  assert.ok(!sent[0].some((part) => typeof part === 'string' && part.includes('😀')), 'unchanged entries go by number');
});

// The bridge's outline of the stored `text` (its members' texts over 1 KiB kept apart, every
// list entry kept whole), `lists` naming the lists to outline, in their order.
function outlineOf(keeper, text, lists = null) {
  const value = JSON.parse(text);
  const outlined = [];
  const long = [];
  for (const key of lists ?? Object.keys(value).filter((name) => Array.isArray(value[name]))) {
    const numbers = value[key].map((entry, index) => {
      const number = keeper.hold(reference(entry));
      if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) return number;
      for (const [member, memberValue] of Object.entries(entry)) {
        const memberText = reference(memberValue);
        if (Buffer.byteLength(memberText) <= 1024) continue;
        long.push(outlined.length, index, member, keeper.hold(memberText));
        entry[member] = 0;
      }
      return number;
    });
    outlined.push([key, numbers]);
  }
  return JSON.stringify([value, outlined, long]);
}

// The numbers of the long members of the list `key` in `outline`.
function longMembersOf(outline, key) {
  const [, lists, long] = JSON.parse(outline);
  const numbers = [];
  for (let i = 0; i < long.length; i += 4) if (lists[long[i]][0] === key) numbers.push(long[i + 3]);
  return numbers;
}

function outlineClient(keeper, outline) {
  return {
    loadOutlined: async () => outlinedDocument(outline, keeper),
    releaseEntries: (entries) => releaseEntries(entries, keeper),
  };
}

const longRecording = (id, fields = {}) =>
  recording({
    id,
    transcript: `Die Patientin „berichtet“ \\ "zitiert" 😀 ${'ä'.repeat(800)}`,
    sentences: Array.from({ length: 40 }, (_, i) => ({ t0_ms: i * 10, t1_ms: i * 10 + 9, text: `Satz ${i}` })),
    ...fields,
  });

test('an outlined load reads no long member until it is used, and an edit stores every other byte as it was', async () => {
  const stored = storedWith([longRecording(1), 'beschädigt', longRecording(2, { title: 'Zitat „x“' })]);
  const keeper = fakeKeeper();
  const outline = outlineOf(keeper, stored);
  const recordingMembers = longMembersOf(outline, 'recordings');
  assert.equal(recordingMembers.length, 4);
  const readMembers = () => recordingMembers.filter((number) => keeper.read.has(number)).length;
  const { state: fresh, saver, sent, timers } = await loadedWithKeeper(keeper, outlineClient(keeper, outline));
  timers.runAll();
  assert.equal(fresh.recordings[2].title, 'Zitat „x“');
  assert.equal(await saver.flush(), false, 'a loaded document is not stored again');
  assert.equal(readMembers(), 0, 'no long member read for the list or the comparison');
  assert.equal(keeper.keeps, 0, 'no entry written out again');

  const original = JSON.parse(stored).recordings[2];
  assert.deepEqual(fresh.recordings[2].sentences, original.sentences);
  assert.equal(fresh.recordings[2].sentences, fresh.recordings[2].sentences, 'read once, then the same value');
  assert.equal(readMembers(), 1);
  assert.equal(await saver.flush(), false, 'reading is no change');

  fresh.recordings[2].title = 'Neu';
  assert.equal(await saver.flush(), true);
  assert.equal(keeper.text(sent[0]), reference(workspaceSnapshot(fresh)));
  assert.deepEqual(JSON.parse(keeper.text(sent[0])).recordings[2], { ...original, title: 'Neu' });
  assert.ok(!sent[0].some((part) => typeof part === 'string' && part.includes('"id":1,')), 'unchanged entries go by number');

  fresh.recordings[0].sentences = [];
  assert.equal(await saver.flush(), true, 'a long member set anew is a change');
  assert.deepEqual(JSON.parse(keeper.text(sent[1])).recordings[0].sentences, []);
});

test('an outlined member whose text is gone fails the save instead of storing the entry without it', async () => {
  const stored = storedWith([longRecording(1)]);
  const keeper = fakeKeeper();
  const outline = outlineOf(keeper, stored);
  const { state: fresh, saver, sent } = await loadedWithKeeper(keeper, outlineClient(keeper, outline));
  keeper.release(longMembersOf(outline, 'recordings')[0]);
  fresh.recordings[0].title = 'Neu';
  await assert.rejects(saver.flush());
  assert.equal(sent.length, 0, 'nothing stored');
});

test('an outline whose list is given twice keeps only the list the document holds', () => {
  const keeper = fakeKeeper();
  const first = keeper.hold('{"id":1}');
  const second = keeper.hold('{"id":2}');
  const long = keeper.hold('"lang"');
  const outline = JSON.stringify([{ recordings: [{ id: 2 }] }, [['recordings', [first]], ['recordings', [second]]], [0, 0, 'x', long]]);
  const { value, entries } = outlinedDocument(outline, keeper);
  assert.deepEqual(entries, [['recordings', [second]]]);
  assert.ok(!keeper.kept.has(first) && !keeper.kept.has(long), 'the texts of the hidden list are let go');
  assert.deepEqual(value.recordings, [{ id: 2 }]);
});
