import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAppState } from '../../src/core/app-state.js';
import { createPreferences } from '../../src/core/preferences.js';
import {
  MODEL_CATALOG,
  recommendedOnboardingModel,
  selectedDocumentationModel,
} from '../../src/features/models/catalog.js';
import { modelsPageMarkup } from '../../src/features/models/models-page.js';
import {
  chooseProfileValue,
  finishOnboarding,
  onboardingBack,
  onboardingNext,
  replayOnboarding,
  typeOnboardingName,
} from '../../src/features/onboarding/onboarding-actions.js';
import { onboardingMarkup } from '../../src/features/onboarding/onboarding-view.js';
import { profilePageMarkup, saveProfile } from '../../src/features/settings-pages/profile-page.js';
import { renderSettingsPage } from '../../src/features/settings-pages/settings-page.js';
import { privacyPageMarkup } from '../../src/features/settings-pages/privacy-page.js';

const SPEECH = 'parakeet-tdt-0-6b-v3';
const DOCS = 'lfm2-5-24b-a2b-ud-iq3-xxs';
const complete = { phase: 'complete', file: '', downloaded_bytes: 0, total_bytes: null };

// A catalog with two documentation models, to show the rules beyond the shipped catalog.
const WIDE = [
  MODEL_CATALOG[0],
  { ...MODEL_CATALOG[1], id: 'small', ram: 8 },
  { ...MODEL_CATALOG[1], id: 'big', ram: 32 },
  { ...MODEL_CATALOG[1], id: 'big-twin', ram: 32 },
];

// [name, catalog, ids complete, state ram, selected documentation model, recommended]
const RULES = [
  ['nothing installed', MODEL_CATALOG, [], 16, null, DOCS],
  ['speech model alone is no documentation model', MODEL_CATALOG, [SPEECH], 16, null, DOCS],
  ['the shipped documentation model', MODEL_CATALOG, [DOCS], 16, DOCS, DOCS],
  ['too little memory still recommends the first', MODEL_CATALOG, [], 0, null, DOCS],
  ['largest installed wins', WIDE, ['small', 'big'], 64, 'big', 'big'],
  ['catalog order on ties', WIDE, ['big-twin', 'big'], 64, 'big', 'big'],
  ['recommendation within the memory', WIDE, ['small'], 16, 'small', 'small'],
  ['nothing fits: first documentation entry', WIDE, [], 4, null, 'small'],
];

for (const [name, catalog, installed, ram, selected, recommended] of RULES) {
  test(`model rules: ${name}`, () => {
    const state = createAppState('');
    state.ram = ram;
    for (const id of installed) state.modelDownloads.set(id, complete);
    state.modelDownloads.set('small-in-progress', { ...complete, phase: 'downloading' });
    assert.equal(selectedDocumentationModel(state, catalog)?.id ?? null, selected);
    assert.equal(recommendedOnboardingModel(state, catalog)?.id ?? null, recommended);
  });
}

function rowOf(markup, id) {
  const start = markup.indexOf(`data-model-row="${id}"`);
  assert.ok(start >= 0, `row ${id} drawn`);
  return markup.slice(start, markup.indexOf('</li>', start));
}

const buttonsOf = (row) =>
  [...row.matchAll(/<button([^>]*)>([^<]*)<\/button>/g)].map(([, attributes, label]) =>
    attributes.includes('disabled') ? `[${label}]` : label,
  );

const metal = { platform: 'linux', total_memory_gb: 32, preferred_backend: 'metal' };

// [phase record or null, buttons of the speech row (disabled in brackets), bar drawn]
const ACTIONS = [
  [null, ['Herunterladen'], false],
  [complete, ['Deinstallieren'], false],
  [{ phase: 'resolving', file: 'x', downloaded_bytes: 0, total_bytes: null }, ['Pause', 'Stop'], true],
  [{ phase: 'downloading', file: 'x', downloaded_bytes: 5, total_bytes: 10 }, ['Pause', 'Stop'], true],
  [{ phase: 'paused', file: 'x', downloaded_bytes: 5, total_bytes: 10 }, ['Play', 'Stop'], true],
  [{ phase: 'pausing', file: 'x', downloaded_bytes: 5, total_bytes: 10 }, ['[Pausiert …]'], true],
  [{ phase: 'stopping', file: 'x', downloaded_bytes: 5, total_bytes: 10 }, ['[Stoppt …]'], true],
  [{ phase: 'verifying', file: 'x', downloaded_bytes: 3, total_bytes: 4 }, ['[Prüft 75%]', '[Pause]', '[Stop]'], true],
  [{ phase: 'verifying', file: 'x', downloaded_bytes: 0, total_bytes: null }, ['[Wird geladen …]', '[Pause]', '[Stop]'], true],
  [{ phase: 'error', file: '', downloaded_bytes: 0, total_bytes: null, error: 'x' }, ['Erneut versuchen'], false],
  [{ phase: 'cancelled', file: '', downloaded_bytes: 0, total_bytes: null }, ['Erneut versuchen'], false],
];

for (const [record, buttons, bar] of ACTIONS) {
  test(`models page: phase ${record?.phase ?? 'none'} offers ${buttons.join(', ')}`, () => {
    const state = createAppState('');
    state.hardware = metal;
    if (record) state.modelDownloads.set(SPEECH, record);
    const row = rowOf(modelsPageMarkup(state), SPEECH);
    assert.deepEqual(buttonsOf(row), buttons);
    assert.equal(row.includes('data-model-bar'), bar);
    if (record?.phase === 'complete') assert.match(row, /Installiert/);
  });
}

// [name, hardware, ram, hardware error shown, memory option enabled]
const HARDWARE = [
  ['before the profile answers', null, 16, true, false],
  ['unsupported', { ...metal, preferred_backend: 'unsupported' }, 0, true, false],
  ['supported with 8 GB', metal, 8, false, false],
];

for (const [name, hardware, ram, errorShown, optionEnabled] of HARDWARE) {
  test(`models page ${name}: both rows "Nicht verfügbar"`, () => {
    const state = createAppState('');
    state.hardware = hardware;
    state.ram = ram;
    const markup = modelsPageMarkup(state);
    assert.equal(markup.includes('data-hardware-error'), errorShown);
    if (ram >= 4 && !errorShown) assert.deepEqual(buttonsOf(rowOf(markup, SPEECH)), ['Herunterladen']);
    else assert.deepEqual(buttonsOf(rowOf(markup, SPEECH)), ['[Nicht verfügbar]']);
    assert.deepEqual(buttonsOf(rowOf(markup, DOCS)), ['[Nicht verfügbar]']);
    const option = /<button[^>]*data-ram="16"[^>]*>/.exec(markup)[0];
    assert.equal(!option.includes('disabled'), optionEnabled);
    if (!optionEnabled) assert.match(option, new RegExp(`title="Nicht verfügbar: Unified Memory erkannt ${ram} GB"`));
  });
}

test('models page: an error from the hub is drawn as text, and captions too', () => {
  const state = createAppState('');
  state.hardware = metal;
  state.modelDownloads.set(SPEECH, { phase: 'error', file: '', downloaded_bytes: 0, total_bytes: null, error: '<img src=x onerror=alert(1)>' });
  state.modelDownloads.set(DOCS, { phase: 'downloading', file: '<script>', downloaded_bytes: 1, total_bytes: 2 });
  const markup = modelsPageMarkup(state);
  assert.equal(markup.includes('<img src=x'), false);
  assert.match(markup, /&lt;img src=x onerror=alert\(1\)&gt;/);
  assert.equal(markup.includes('<script>'), false);
});

test('onboarding: screens stay within the three and skipping leaves the profile alone', () => {
  const state = createAppState('');
  const stored = new Map();
  const preferences = createPreferences({ getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => stored.set(k, v) });
  onboardingBack(state);
  assert.equal(state.onboarding.step, 0);
  for (let i = 0; i < 4; i += 1) onboardingNext(state);
  assert.equal(state.onboarding.step, 2);
  state.onboarding.step = 1;
  state.profile.name = 'Alt';
  let saves = 0;
  const result = finishOnboarding(state, { name: '', choices: {} }, { preferences, scheduleSave: () => (saves += 1) });
  assert.equal(result, 'skipped');
  assert.equal(state.onboarding.visible, false);
  assert.equal(state.profile.name, 'Alt');
  assert.equal(saves, 0);
  assert.equal(stored.get('tavrino-onboarding-complete'), 'true');
});

test('onboarding: the profile screen needs a name, then stores the trimmed profile', () => {
  const state = createAppState('');
  const stored = new Map();
  const preferences = createPreferences({ getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => stored.set(k, v) });
  state.onboarding = { visible: true, step: 2, replay: true };
  let saves = 0;
  const deps = { preferences, scheduleSave: () => (saves += 1) };
  assert.equal(finishOnboarding(state, { name: '   ', choices: {} }, deps), 'name-required');
  assert.equal(state.onboarding.visible, true);
  assert.equal(stored.size, 0);
  typeOnboardingName(state, ' Dr. Weber ');
  assert.equal(state.userName, '', 'typing alone stores nothing');
  const choices = { salutation: 'Frau', therapyMethod: 'TP', treatmentArea: '' };
  assert.equal(finishOnboarding(state, { name: ' Dr. Weber ', choices }, deps), 'finished');
  assert.deepEqual(state.profile, { name: 'Dr. Weber', salutation: 'Frau', therapyMethod: 'TP', treatmentArea: '' });
  assert.equal(state.userName, 'Dr. Weber');
  assert.equal(state.onboarding.visible, false);
  assert.equal(state.onboarding.replay, false);
  assert.equal(saves, 1);
  assert.equal(stored.get('tavrino-onboarding-complete'), 'true');
});

test('models page: the check of a finished download keeps the bar full', () => {
  const state = createAppState('');
  state.hardware = metal;
  state.modelDownloads.set(SPEECH, { phase: 'verifying', file: 'f.gguf', downloaded_bytes: 0, total_bytes: 4096 });
  const row = rowOf(modelsPageMarkup(state), SPEECH);
  assert.match(row, /aria-valuenow="100" style="--download-ratio: 1"/);
  assert.match(row, /<span data-model-amount>4.0 KB von 4.0 KB · 100%<\/span>/);
});

test('onboarding: the profile screen edits a draft that only finishing stores', () => {
  const state = createAppState('');
  const stored = new Map();
  const preferences = createPreferences({ getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => stored.set(k, v) });
  const deps = { preferences, scheduleSave: () => assert.fail('nothing to save') };
  state.profile = { name: 'Alt', salutation: 'Herr', therapyMethod: 'VT', treatmentArea: '' };
  state.userName = 'Alt';
  state.onboarding.step = 2;
  typeOnboardingName(state, 'Neu');
  chooseProfileValue(state, 'salutation', 'Frau');
  const nameValue = () => /id="onboarding-profile-name"[^>]*value="([^"]*)"/.exec(onboardingMarkup(state))[1];
  // Back and forth keeps what was typed; the stored profile stays as it was.
  onboardingBack(state);
  onboardingNext(state);
  assert.equal(nameValue(), 'Neu');
  assert.match(onboardingMarkup(state), /<option value="Frau" selected>/);
  assert.deepEqual(state.profile, { name: 'Alt', salutation: 'Herr', therapyMethod: 'VT', treatmentArea: '' });
  assert.equal(state.userName, 'Alt');
  // Skipping from the first screen drops the draft.
  state.onboarding.step = 0;
  assert.equal(finishOnboarding(state, { name: '', choices: {} }, deps), 'skipped');
  assert.deepEqual(state.profile, { name: 'Alt', salutation: 'Herr', therapyMethod: 'VT', treatmentArea: '' });
  assert.equal(state.userName, 'Alt');
  replayOnboarding(state);
  state.onboarding.step = 2;
  assert.equal(nameValue(), 'Alt', 'a replay starts from the stored profile');
});

const buttonsIn = (markup) =>
  [...markup.matchAll(/<(button|span)([^>]*data-onboarding-model-state[^>]*)>([^<]*)<\/\1>/g)].map(([, tag, attributes, label]) =>
    tag === 'span' ? `(${label})` : attributes.includes('disabled') ? `[${label}]` : label,
  );

// [name, hardware, records by model, the profile screen's two model buttons]
const ONBOARDING_OFFERS = [
  ['nothing installed', metal, {}, ['Transkriptionsmodell herunterladen', 'Dokumentationsmodell herunterladen']],
  ['installed models are shown as installed', metal, { [SPEECH]: complete, [DOCS]: complete }, ['(Transkriptionsmodell installiert)', '(Dokumentationsmodell installiert)']],
  ['running downloads are not started twice', metal, { [SPEECH]: { ...complete, phase: 'verifying' }, [DOCS]: { ...complete, phase: 'pausing' } }, ['[Transkriptionsmodell wird geladen …]', '[Dokumentationsmodell wird geladen …]']],
  ['paused and failed ones are offered again', metal, { [SPEECH]: { ...complete, phase: 'paused' }, [DOCS]: { ...complete, phase: 'error' } }, ['Transkriptionsmodell herunterladen', 'Dokumentationsmodell herunterladen']],
  ['hardware that cannot run them', { ...metal, preferred_backend: 'unsupported' }, {}, ['[Transkriptionsmodell nicht verfügbar]', '[Dokumentationsmodell nicht verfügbar]']],
  ['before the hardware answers', null, { [SPEECH]: complete }, ['(Transkriptionsmodell installiert)', '[Dokumentationsmodell nicht verfügbar]']],
];

for (const [name, hardware, records, buttons] of ONBOARDING_OFFERS) {
  test(`onboarding offers what the models page offers: ${name}`, () => {
    const state = createAppState('');
    state.hardware = hardware;
    for (const [id, record] of Object.entries(records)) state.modelDownloads.set(id, record);
    state.onboarding.step = 2;
    assert.deepEqual(buttonsIn(onboardingMarkup(state)), buttons);
  });
}

test('onboarding markup: the name field is required and filled from the profile or the user name', () => {
  const state = createAppState('');
  state.onboarding.step = 2;
  state.userName = 'Frau "K" <B>';
  const markup = onboardingMarkup(state);
  assert.match(markup, /id="onboarding-profile-name"[^>]* required[^>]*value="Frau &quot;K&quot; &lt;B&gt;"/);
  assert.match(markup, /data-action="onboarding-download-transcription"/);
  assert.match(markup, /data-action="onboarding-download-documentation"/);
  state.onboarding.visible = false;
  assert.equal(onboardingMarkup(state), '');
});

// [name, form, user name before, profile after, user name after]
const PROFILE_SAVES = [
  ['blank name keeps the user name, stores the choices', { name: '  ', salutation: 'Herr', therapyMethod: 'VT', treatmentArea: 'kjp' }, 'Alt', { name: 'Alt', salutation: 'Herr', therapyMethod: 'VT', treatmentArea: 'kjp' }, 'Alt'],
  ['name trimmed into both places', { name: ' Neu ', salutation: '', therapyMethod: '', treatmentArea: 'adults' }, 'Alt', { name: 'Neu', salutation: '', therapyMethod: '', treatmentArea: 'adults' }, 'Neu'],
];

for (const [name, form, before, profile, after] of PROFILE_SAVES) {
  test(`profile: ${name}`, () => {
    const state = createAppState('');
    state.userName = before;
    saveProfile(state, form);
    assert.deepEqual(state.profile, profile);
    assert.equal(state.userName, after);
  });
}

test('profile page: a stored choice that is not offered stays selected instead of being cleared', () => {
  const state = createAppState('');
  state.profile = { name: 'A', salutation: 'Dr.', therapyMethod: 'VT', treatmentArea: '' };
  const markup = profilePageMarkup(state);
  assert.match(markup, /<option value="Dr\." selected>Dr\.<\/option>/);
  assert.match(markup, /<option value="VT" selected>VT<\/option>/);
  assert.equal((markup.match(/value="VT"/g) ?? []).length, 1);
});

// [font size, pressed buttons]
const FONT_SIZES = [
  ['normal', ['normal']],
  ['large', ['large']],
  ['anything', ['normal']],
];

for (const [fontSize, pressed] of FONT_SIZES) {
  test(`settings page: font size ${fontSize} presses ${pressed}`, () => {
    const state = createAppState('');
    state.fontSize = fontSize;
    const markup = renderSettingsPage(state);
    const found = [...markup.matchAll(/data-font-size="(\w+)" aria-pressed="true"/g)].map(([, value]) => value);
    assert.deepEqual(found, pressed);
  });
}

test('privacy page: the index links reach sections that exist', () => {
  const markup = privacyPageMarkup();
  const links = [...markup.matchAll(/href="#([\w-]+)"/g)].map(([, anchor]) => anchor);
  assert.equal(links.length, 5);
  for (const anchor of links) assert.match(markup, new RegExp(`id="${anchor}"`));
  assert.match(markup, /data-action="download-consent-docx"/);
});
