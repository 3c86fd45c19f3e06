// The features of the page, checked and indexed once at start-up. Pure: no document access.
// A feature is a plain object (see features/README.md):
//   { name, replaces?, texts?, views?, binders?, handlers?, afterRender?, protectedFields?, start? }
import { HUB_SLOTS } from './event-hub.js';

// main: the workspace area, by the names mainViewName() gives; page: the content of a page
// (state.view); sidebar-entry: one list entry ('recording' or 'report'); sidebar-empty: the text of
// an empty list ('recording' or 'report'); sidebar-notice: what stands above that list; the rest
// are the extra regions, one view each.
export const VIEW_REGIONS = Object.freeze([
  'main',
  'page',
  'sidebar-entry',
  'sidebar-empty',
  'sidebar-notice',
  'toast',
  'onboarding',
  'processing',
]);
const NAMED_REGIONS = new Set(['main', 'page', 'sidebar-entry', 'sidebar-empty', 'sidebar-notice']);
const LISTS = ['views', 'binders', 'handlers', 'afterRender', 'protectedFields', 'replaces'];

function fail(feature, text) {
  throw new Error(`Feature ${feature?.name ?? '(unnamed)'}: ${text}`);
}

function checkFeature(feature) {
  if (!feature || typeof feature !== 'object') fail(feature, 'is not an object');
  if (typeof feature.name !== 'string' || !feature.name) fail(feature, 'needs a name');
  for (const list of LISTS) {
    if (feature[list] !== undefined && !Array.isArray(feature[list])) fail(feature, `${list} must be a list`);
  }
  for (const view of feature.views ?? []) {
    if (!VIEW_REGIONS.includes(view?.region)) fail(feature, `unknown view region ${view?.region}`);
    if (NAMED_REGIONS.has(view.region) && (typeof view.name !== 'string' || !view.name)) {
      fail(feature, `a ${view.region} view needs a name`);
    }
    if (typeof view.draw !== 'function') fail(feature, `view ${view.region}/${view.name ?? ''} needs draw()`);
    if (view.key !== undefined && typeof view.key !== 'function') fail(feature, 'a view key must be a function');
    if (view.frame !== undefined && (view.region !== 'page' || typeof view.frame !== 'boolean')) {
      fail(feature, 'frame is a true or false of a page view');
    }
  }
  for (const handler of feature.handlers ?? []) {
    if (typeof handler?.type !== 'string' || typeof handler.handle !== 'function') fail(feature, 'a handler needs type and handle()');
    if (handler.slot !== undefined && !HUB_SLOTS.includes(handler.slot)) fail(feature, `unknown slot ${handler.slot}`);
  }
  for (const list of ['binders', 'afterRender']) {
    if ((feature[list] ?? []).some((entry) => typeof entry !== 'function')) fail(feature, `${list} holds a non-function`);
  }
  if (feature.start !== undefined && typeof feature.start !== 'function') fail(feature, 'start must be a function');
}

const viewKey = (region, name) => (NAMED_REGIONS.has(region) ? `${region}/${name}` : region);

export class FeatureRegistry {
  #features;
  #views = new Map();

  // A feature may name others it replaces: they are left out entirely (views, binders and
  // handlers), so a feature that takes over a view brings the handlers that go with it. Two
  // active features drawing the same view is a mistake and stops the start.
  constructor(features) {
    if (!Array.isArray(features)) throw new TypeError('Features must be a list');
    const names = new Set();
    for (const feature of features) {
      checkFeature(feature);
      if (names.has(feature.name)) fail(feature, 'is listed twice');
      names.add(feature.name);
    }
    const replaced = new Set(features.flatMap((feature) => feature.replaces ?? []));
    this.#features = Object.freeze(features.filter((feature) => !replaced.has(feature.name)));
    for (const feature of this.#features) {
      for (const view of feature.views ?? []) {
        const key = viewKey(view.region, view.name);
        const other = this.#views.get(key);
        if (other) fail(feature, `view ${key} is drawn by ${other.feature} already`);
        this.#views.set(key, { ...view, feature: feature.name });
      }
    }
  }

  get features() {
    return this.#features;
  }

  // The declared view, or null.
  view(region, name) {
    return this.#views.get(viewKey(region, name)) ?? null;
  }

  has(name) {
    return this.#features.some((feature) => feature.name === name);
  }

  protectedFields() {
    return this.#features.flatMap((feature) => feature.protectedFields ?? []);
  }

  handlers() {
    return this.#features.flatMap((feature) => (feature.handlers ?? []).map((handler) => ({ ...handler, feature })));
  }
}
