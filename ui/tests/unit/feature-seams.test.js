import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAppState } from '../../src/core/app-state.js';
import { createBindOnce } from '../../src/core/bind-once.js';
import { EventHub } from '../../src/core/event-hub.js';
import { FeatureRegistry } from '../../src/core/feature-registry.js';
import { mainMarkup, mainViewName } from '../../src/views/main-view.js';
import { createPartsBuilder } from '../../src/views/render-parts.js';
import { SidebarView } from '../../src/views/sidebar.js';

const view = (region, name, text = `${region}/${name}`) => ({ region, name, draw: () => text });

test('the registry refuses malformed features and two features drawing one view', () => {
  for (const [name, features, message] of [
    ['not a list', {}, /must be a list/],
    ['no name', [{ views: [] }], /needs a name/],
    ['listed twice', [{ name: 'a' }, { name: 'a' }], /listed twice/],
    ['unknown region', [{ name: 'a', views: [view('side', 'x')] }], /unknown view region side/],
    ['main view without name', [{ name: 'a', views: [{ region: 'main', draw: () => '' }] }], /needs a name/],
    ['view without draw', [{ name: 'a', views: [{ region: 'onboarding' }] }], /needs draw/],
    ['unknown slot', [{ name: 'a', handlers: [{ type: 'keydown', slot: 'first', handle() {} }] }], /unknown slot first/],
    ['binder not a function', [{ name: 'a', binders: ['x'] }], /binders holds a non-function/],
    ['same view twice', [{ name: 'a', views: [view('main', 'capture')] }, { name: 'b', views: [view('main', 'capture')] }], /drawn by a already/],
    ['same region twice', [{ name: 'a', views: [view('onboarding')] }, { name: 'b', views: [view('onboarding')] }], /drawn by a/],
    ['empty-list view without name', [{ name: 'a', views: [{ region: 'sidebar-empty', draw: () => '' }] }], /needs a name/],
    ['frame on a main view', [{ name: 'a', views: [{ ...view('main', 'capture'), frame: false }] }], /frame is a true or false/],
    ['frame not a boolean', [{ name: 'a', views: [{ ...view('page', 'privacy'), frame: 'no' }] }], /frame is a true or false/],
  ]) {
    assert.throws(() => new FeatureRegistry(features), message, name);
  }
});

test('a feature that replaces another takes its views, and the replaced one leaves entirely', () => {
  const old = { name: 'capture-placeholder', views: [view('main', 'capture', 'old')], binders: [() => {}] };
  const fresh = { name: 'recording', replaces: ['capture-placeholder'], views: [view('main', 'capture', 'new')] };
  for (const order of [[old, fresh], [fresh, old]]) {
    const registry = new FeatureRegistry(order);
    assert.equal(registry.view('main', 'capture').draw(), 'new');
    assert.equal(registry.view('main', 'capture').feature, 'recording');
    assert.deepEqual(registry.features.map((feature) => feature.name), ['recording']);
  }
  assert.equal(new FeatureRegistry([]).view('main', 'capture'), null);
});

test('the main region draws the view its state names, pages in their frame', () => {
  const registry = new FeatureRegistry([
    { name: 'all', views: ['capture', 'recording', 'report-composer', 'report-preview'].map((name) => view('main', name)) },
    { name: 'pages', views: [view('page', 'models', '<p data-models>')] },
  ]);
  const state = createAppState();
  const record = { id: 4, title: 'Sitzung', date: 'heute' };
  for (const [name, change, expected] of [
    ['nothing recorded yet', () => {}, 'empty'],
    ['new recording', () => (state.workspace = 'capture'), 'capture'],
    ['a recording selected', () => ((state.recordings = [record]), (state.workspace = 'detail')), 'recording'],
    ['only a damaged record', () => (state.recordings = [null]), 'empty'],
    ['recording running in reports mode', () => ((state.sidebar = 'reports'), (state.recording.active = true)), 'capture'],
    ['reports without selection', () => (state.recording.active = false), 'report-composer'],
    ['a report selected', () => ((state.reports = [null, record]), (state.report.selected = 4)), 'report-preview'],
  ]) {
    change();
    assert.equal(mainViewName(state), expected, name);
    const markup = mainMarkup(state, registry);
    if (expected === 'empty') assert.match(markup, /data-empty-state/, name);
    else assert.match(markup, new RegExp(`>main/${expected}</div>`), name);
  }
  state.view = 'models';
  assert.match(mainMarkup(state, registry), /data-page="models"[^]*<p data-models>/);
  state.view = 'privacy';
  assert.match(mainMarkup(state, registry), /data-page="privacy"/, 'a page without a feature still has its frame');
});

test('a page view without frame takes the whole main region; framed pages keep the way back and the title', () => {
  const state = createAppState();
  const pages = new FeatureRegistry([
    {
      name: 'pages',
      views: [
        { region: 'page', name: 'privacy', frame: false, draw: () => '<article data-own-head>eigen</article>' },
        { region: 'page', name: 'storage', frame: true, draw: () => '<p data-storage>inhalt</p>' },
      ],
    },
  ]);
  for (const [view, expected] of [
    ['privacy', /^<article data-own-head>eigen<\/article>$/],
    // The trail "Arbeitsbereich / <page>" and no second title: the page draws its own heading.
    ['storage', /data-page="storage"[^]*class="breadcrumb"[^]*data-view="workspace"[^]*class="crumb-current">Speicherort<\/span>[^]*<p data-storage>/],
    ['profile', /data-page="profile"[^]*class="crumb-current">Profil<\/span>/],
  ]) {
    state.view = view;
    assert.match(mainMarkup(state, pages), expected, view);
    assert.ok(!mainMarkup(state, pages).includes('<h1>'), view);
  }
});

test('the hub runs slots in their fixed order whatever the registration order, and a consumer ends it', () => {
  const target = new EventTarget();
  const hub = new EventHub(target);
  const calls = [];
  const record = (name, consume = false) => (event) => {
    calls.push(name);
    if (consume && event.type === 'consume') event.stopImmediatePropagation();
  };
  hub.on('ping', record('page'));
  hub.on('consume', record('page'));
  for (const slot of ['tabs', 'menus', 'editor', 'dialog', 'watch']) {
    hub.on('ping', record(slot), { slot });
    hub.on('consume', record(slot, slot === 'editor'), { slot });
  }
  hub.on('ping', record('page 2'), { slot: 'page' });
  target.dispatchEvent(new Event('ping'));
  assert.deepEqual(calls, ['watch', 'dialog', 'editor', 'menus', 'tabs', 'page', 'page 2']);
  calls.length = 0;
  target.dispatchEvent(new Event('consume'));
  assert.deepEqual(calls, ['watch', 'dialog', 'editor']);
  assert.throws(() => hub.on('ping', () => {}, { slot: 'late' }), /Unknown event slot: late/);
});

test('damaged entries are drawn as one plain line and the rest of the list stays usable', () => {
  const state = createAppState();
  const good = { id: 3, title: 'Gute Sitzung', date: '1.2.2026', status: 'COMPLETED' };
  const undrawable = { id: 5, title: { toString: 1 }, date: 'x' };
  state.recordings = [null, 7, good, ['x'], 'text', undrawable];
  state.selected = 99;
  const sidebar = new SidebarView();
  const markup = sidebar.markup(state);
  assert.equal(markup.match(/data-damaged-entry>Dieser Eintrag ist beschädigt\.</g).length, 5);
  assert.match(markup, /is-active" data-recording="3"/, 'the first real record is selected');
  const parts = createPartsBuilder(new FeatureRegistry([]))(state);
  assert.match(parts.main, /Gute Sitzung/);
  state.selected = 5;
  const registry = new FeatureRegistry([{ name: 'detail', views: [{ region: 'main', name: 'recording', draw: (value) => String(value.recordings[5].title) }] }]);
  assert.match(createPartsBuilder(registry)(state).main, /data-damaged-entry><p>Dieser Eintrag ist beschädigt\.</, 'the selected one');
  state.sidebar = 'reports';
  state.reports = [null, { id: 1, title: 'Bericht', date: 'x' }];
  assert.equal(sidebar.markup(state).match(/data-damaged-entry/g).length, 1);
});

test('a feature entry view is cached on everything it draws, per sidebar instance', () => {
  let drawn = 0;
  const marks = {
    name: 'marks',
    views: [
      {
        region: 'sidebar-entry',
        name: 'recording',
        draw: (entry, { active }) => {
          drawn += 1;
          return `<button data-recording="${entry.id}"${active ? ' class="is-active"' : ''}>${entry.title}${entry.starred ? '*' : ''}</button>`;
        },
      },
    ],
  };
  const registry = new FeatureRegistry([marks]);
  const state = createAppState();
  state.recordings = [{ id: 1, title: 'a' }, { id: 2, title: 'b' }];
  const sidebar = new SidebarView(registry);
  const first = sidebar.markup(state);
  assert.equal(drawn, 2);
  assert.equal(sidebar.markup(state), first, 'unchanged entries give back the same text');
  assert.equal(drawn, 2);
  state.recordings[1].starred = true;
  assert.match(sidebar.markup(state), /b\*<\/button>/, 'a field the view reads, added in place');
  assert.equal(drawn, 3);
  state.selected = 2;
  assert.match(sidebar.markup(state), /data-recording="2" class="is-active"/);
  new SidebarView(registry).markup(state);
  assert.equal(drawn, 7, 'another instance keeps its own cache');
});

test('bind once: each element gets each handler once however often binding runs, per owner', () => {
  const elements = [new EventTarget(), new EventTarget()];
  const root = { querySelectorAll: () => elements };
  const first = createBindOnce(root);
  const second = createBindOnce(root);
  const clicks = [];
  for (let round = 0; round < 3; round += 1) {
    first.action('toggle', (element) => clicks.push(['first', elements.indexOf(element)]));
    second.each('[data-action="toggle"]', () => clicks.push(['second']));
    first.each('[data-action="toggle"]', () => clicks.push(['keyed on type']), 'keydown');
  }
  elements[1].dispatchEvent(new Event('click'));
  assert.deepEqual(clicks, [['first', 1], ['second']]);
});
