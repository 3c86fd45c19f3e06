import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAppState } from '../../src/core/app-state.js';
import { FeatureRegistry } from '../../src/core/feature-registry.js';
import { SidebarView } from '../../src/views/sidebar.js';
import { mainViewName } from '../../src/views/main-view.js';
import recordings from '../../src/features/recordings/index.js';

const items = (markup) => markup.match(/<button type="button" class="sidebar-item[^]*?<\/button>/g) ?? [];

test('sidebar entries show their records escaped and follow in-place changes', () => {
  const state = createAppState();
  const sidebar = new SidebarView();
  const sidebarMarkup = (value) => sidebar.markup(value);
  state.recordings = [
    { id: 1, title: 'a|b', date: 'c', status: 'COMPLETED' },
    { id: 2, title: 'a', date: 'b|c', status: 'COMPLETED' },
  ];
  state.selected = 1;
  const first = items(sidebarMarkup(state));
  assert.match(first[0], /is-active/);
  assert.doesNotMatch(first[1], /is-active/);

  for (const [name, change, expected] of [
    ['a title edited in place', () => (state.recordings[0].title = '<b>neu</b>'), /&lt;b&gt;neu&lt;\/b&gt;/],
    ['processing', () => (state.recordings[0].status = 'PROCESSING'), /is-processing/],
    ['selection mode', () => (state.selectionMode = true), /data-select-recording="1" aria-pressed="false"/],
    ['chosen', () => (state.selectedRecordingIds = [1]), /aria-pressed="true"/],
  ]) {
    change();
    assert.match(items(sidebarMarkup(state))[0], expected, name);
  }
  state.selected = 2;
  const moved = items(sidebarMarkup(state));
  assert.doesNotMatch(moved[0], /is-active/);
  assert.match(moved[1], /is-active/);
});

test('report entries follow in-place changes too, and the same records switch between both lists', () => {
  const state = createAppState();
  const sidebar = new SidebarView();
  const sidebarMarkup = (value) => sidebar.markup(value);
  state.sidebar = 'reports';
  state.reports = [
    { id: 7, title: 'Bericht', date: '1.1.2026' },
    { id: 8, title: 'Bericht', date: '2.1.2026' },
  ];
  state.recordings = [{ id: 7, title: 'Sitzung', date: '3.1.2026', status: 'COMPLETED' }];
  assert.doesNotMatch(items(sidebarMarkup(state)).join(''), /is-active/);

  for (const [name, change, expected] of [
    ['selected', () => (state.report.selected = 7), /^<button[^>]*is-active[^>]*data-report="7"/],
    ['a title edited in place', () => (state.reports[0].title = 'Neu & anders'), /Neu &amp; anders/],
    ['a date edited in place', () => (state.reports[0].date = '9.9.2026'), /9\.9\.2026/],
    ['selection mode', () => (state.reportSelectionMode = true), /data-select-report="7" aria-pressed="false"/],
    ['chosen', () => (state.selectedReportIds = [7]), /aria-pressed="true"/],
  ]) {
    change();
    assert.match(items(sidebarMarkup(state))[0], expected, name);
  }
  state.sidebar = 'recordings';
  assert.deepEqual(items(sidebarMarkup(state)).map((item) => item.match(/item-title">([^<]*)/)[1]), ['Sitzung']);
  state.sidebar = 'reports';
  state.reports = [state.reports[1]];
  assert.deepEqual(items(sidebarMarkup(state)).map((item) => item.match(/item-meta">([^<]*)/)[1]), ['2.1.2026']);
});

test('an empty list shows the text its feature gives, per mode, and never beside entries', () => {
  const registry = new FeatureRegistry([recordings]);
  const state = createAppState();
  const emptyText = (markup) => markup.match(/data-sidebar-empty>([^<]*)</)?.[1] ?? null;
  for (const [name, change, views, expected] of [
    ['no recordings', () => {}, registry, 'Keine Aufzeichnungen vorhanden.'],
    ['no recordings, no feature', () => {}, null, null],
    ['one recording', () => (state.recordings = [{ id: 1, title: 'a', date: 'b' }]), registry, null],
    ['a damaged record is not an empty list', () => (state.recordings = [null]), registry, null],
    ['reports mode, no text of its own yet', () => (state.sidebar = 'reports'), registry, null],
    ['back with the list emptied', () => ((state.sidebar = 'recordings'), (state.recordings = [])), registry, 'Keine Aufzeichnungen vorhanden.'],
  ]) {
    change();
    const markup = new SidebarView(views).markup(state);
    assert.equal(emptyText(markup), expected, name);
    assert.match(markup, /<nav class="sidebar-list" data-sidebar-list>[^]*<\/nav>/, name);
  }
});

test('a long list holds every entry once, in order, in groups of forty', () => {
  const state = createAppState();
  state.recordings = Array.from({ length: 85 }, (_, index) => ({ id: index + 1, title: `S${index + 1}`, date: 'd', status: 'COMPLETED' }));
  const list = new SidebarView().markup(state).match(/data-sidebar-list>([^]*)<\/nav>/)[1];
  const groups = list.match(/<div class="sidebar-group">[^]*?<\/div>/g);
  assert.deepEqual(groups.map((group) => items(group).length), [40, 40, 5]);
  assert.equal(groups.join(''), list);
  assert.deepEqual(items(list).map((item) => Number(item.match(/data-recording="(\d+)"/)[1])), state.recordings.map((entry) => entry.id));
});

// After a lock or a recovering restart the workspace holds recordings waiting for processing:
// the start screen shows them with the way to them, and a recovery while it runs.
test('waiting recordings and a running recovery are shown where the therapist looks first', () => {
  const registry = new FeatureRegistry([recordings]);
  const waiting = { name: 'Videositzung 14-12-2026--20-31-07.m4a', size: 9, type: 'audio/mp4', duration: '50:00', audioPath: '/a/1.vault' };
  const entry = { id: 4, title: 'Sitzung', date: 'heute', status: 'COMPLETED' };
  const cases = [
    { why: 'nothing at all', change: {}, main: 'empty', shows: [/Keine Aufzeichnungen vorhanden\./], hides: [/data-waiting-recordings/, /data-recovery-running/] },
    { why: 'one waiting, no entries: the main region shows it', change: { pendingUploads: [waiting] }, main: 'capture', shows: [], hides: [/Keine Aufzeichnungen vorhanden/, /data-waiting-recordings/] },
    {
      why: 'one waiting, on a page',
      change: { pendingUploads: [waiting], view: 'settings' },
      main: 'capture',
      shows: [/data-waiting-recordings><span>1 Aufzeichnung wartet auf die Verarbeitung\./, /data-action="open-waiting"/],
      hides: [/Keine Aufzeichnungen vorhanden/],
    },
    {
      why: 'two waiting beside entries',
      change: { pendingUploads: [waiting, { ...waiting, audioPath: '/a/2.vault' }], recordings: [entry], selected: 4 },
      main: 'recording',
      shows: [/2 Aufzeichnungen warten auf die Verarbeitung\./, /data-recording="4"/],
      hides: [],
    },
    {
      why: 'a recovery running',
      change: { recoveringRecordings: ['14.12.2026, 20:31'] },
      main: 'capture',
      shows: [/data-recovery-running>Eine unterbrochene Aufnahme vom 14\.12\.2026, 20:31 wird wiederhergestellt\./],
      hides: [/Keine Aufzeichnungen vorhanden/, /data-waiting-recordings/],
    },
    {
      why: 'a recovery running, the reports on screen',
      change: { recoveringRecordings: ['14.12.2026, 20:31'], pendingUploads: [waiting], sidebar: 'reports' },
      main: 'report-composer',
      shows: [/data-recovery-running>/],
      hides: [/data-waiting-recordings/],
    },
    { why: 'the waiting list on screen', change: { pendingUploads: [waiting], workspace: 'capture' }, main: 'capture', shows: [], hides: [/data-waiting-recordings/] },
  ];
  for (const c of cases) {
    const state = Object.assign(createAppState(), c.change);
    const markup = new SidebarView(registry).markup(state);
    assert.equal(mainViewName(state), c.main, c.why);
    for (const pattern of c.shows) assert.match(markup, pattern, c.why);
    for (const pattern of c.hides) assert.doesNotMatch(markup, pattern, c.why);
  }
});
