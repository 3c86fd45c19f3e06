// The settings page: theme and text size, stored in the preferences and applied at once.
import { escapeHtml } from '../../core/escape.js';
import { applyFontSize, applyTheme } from '../../core/preferences.js';
import { NAV_TEXTS } from '../../texts/navigation-texts.js';

function settingsContent(state) {
  const themes = NAV_TEXTS.themes
    .map(([value, label]) => {
      const active = state.theme === value;
      return `<button type="button" class="segment${active ? ' is-active' : ''}" data-theme="${escapeHtml(value)}" aria-pressed="${escapeHtml(active)}">${escapeHtml(label)}</button>`;
    })
    .join('');
  const large = state.fontSize === 'large';
  return `<div class="settings-group"><h2>${escapeHtml(NAV_TEXTS.appearance)}</h2>
  <div class="segmented" role="group" aria-label="${escapeHtml(NAV_TEXTS.appearance)}">${themes}</div>
  <div class="segmented" role="group" aria-label="${escapeHtml(NAV_TEXTS.fontSize)}"><span class="segment-label">${escapeHtml(NAV_TEXTS.fontSize)}</span>
    <button type="button" class="segment${large ? '' : ' is-active'}" data-font-size="normal" aria-pressed="${escapeHtml(!large)}">${escapeHtml(NAV_TEXTS.fontNormal)} <small>${escapeHtml(NAV_TEXTS.fontNormalNote)}</small></button>
    <button type="button" class="segment${large ? ' is-active' : ''}" data-font-size="large" aria-pressed="${escapeHtml(large)}">${escapeHtml(NAV_TEXTS.fontLarge)}</button>
  </div></div>
  <div class="settings-group">
    <button type="button" class="quiet-button" data-local="models">${escapeHtml(NAV_TEXTS.pageTitles.models)}</button>
    <button type="button" class="quiet-button" data-local="storage">${escapeHtml(NAV_TEXTS.pageTitles.storage)}</button>
  </div>`;
}

function bindSettings({ each, state, render, preferences, document }) {
  const root = document.documentElement;
  each('button[data-theme]', (element) => {
    state.theme = element.dataset.theme;
    preferences.setTheme(state.theme);
    applyTheme(root, state.theme);
    render();
  });
  each('button[data-font-size]', (element) => {
    state.fontSize = element.dataset.fontSize;
    preferences.setFontSize(state.fontSize);
    applyFontSize(root, state.fontSize);
    render();
  });
}

export default {
  name: 'settings-page',
  texts: NAV_TEXTS,
  views: [{ region: 'page', name: 'settings', draw: settingsContent }],
  binders: [bindSettings],
};
