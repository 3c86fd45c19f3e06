import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAppState } from '../../src/core/app-state.js';
import { sidebarMarkup } from '../../src/views/sidebar.js';

const items = (markup) => markup.match(/<button type="button" class="sidebar-item[^]*?<\/button>/g) ?? [];

test('sidebar entries show their records escaped and follow in-place changes', () => {
  const state = createAppState();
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
