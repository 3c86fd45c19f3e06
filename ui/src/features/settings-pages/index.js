// The profile, settings, storage and privacy pages.
import { friendlyError } from '../../errors/friendly-error.js';
import { applyFontSize, applyTheme } from '../../core/preferences.js';
import { PRIVACY_TEXTS, PROFILE_TEXTS, SETTINGS_TEXTS, STORAGE_TEXTS } from '../../texts/page-texts.js';
import { replayOnboarding } from '../onboarding/onboarding-actions.js';
import { privacyPageMarkup } from './privacy-page.js';
import { profilePageMarkup, saveProfile } from './profile-page.js';
import { renderSettingsPage } from './settings-page.js';
import { storagePageMarkup } from './storage-page.js';
import { showFailure } from '../../core/notice.js';

function profileForm(form) {
  const value = (name) => form.elements.namedItem(name)?.value ?? '';
  return {
    name: value('name'),
    salutation: value('salutation'),
    therapyMethod: value('therapyMethod'),
    treatmentArea: value('treatmentArea'),
  };
}

// The typed values stay in the state whatever the store call answers, so a redraw after a
// failure shows them again and the saver's retry still carries them.
const saveFailed = (state, error) => {
  showFailure(state, PROFILE_TEXTS.saveFailed(friendlyError(error)));
};

function bindProfile({ each, action, state, render, saveNow }) {
  each(
    '#profile-form',
    async (form, event) => {
      event.preventDefault();
      saveProfile(state, profileForm(form));
      try {
        await saveNow();
        state.toast = PROFILE_TEXTS.saved;
      } catch (error) {
        saveFailed(state, error);
      }
      render();
    },
    'submit',
  );
  // A changed choice is stored at once, silently and without redrawing the form; only a failure
  // speaks.
  each(
    '#profile-form select',
    (select) => {
      saveProfile(state, profileForm(select.form));
      saveNow().catch((error) => {
        saveFailed(state, error);
        render();
      });
    },
    'change',
  );
  action('replay-onboarding', () => {
    replayOnboarding(state);
    render();
  });
}

function bindAppearance({ each, state, render, preferences, document }) {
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

function bindStorageAndPrivacy({ action, state, render, bridge }) {
  action('open-audio-folder', async () => {
    try {
      await bridge.invoke('open_audio_folder');
    } catch (error) {
      showFailure(state, STORAGE_TEXTS.openFailed(friendlyError(error)));
      render();
    }
  });
  // The button stays disabled until the privacy page is drawn anew: its markup does not
  // change, so the region keeps the drawn button.
  action('download-consent-docx', async (button) => {
    button.disabled = true;
    try {
      const path = await bridge.invoke('download_consent_docx');
      state.toast = PRIVACY_TEXTS.saved(path);
    } catch (error) {
      showFailure(state, PRIVACY_TEXTS.failed(friendlyError(error)));
    }
    render();
  });
  action('back', () => {
    state.view = 'workspace';
    render();
  });
}

export default {
  name: 'settings-pages',
  texts: { PROFILE_TEXTS, SETTINGS_TEXTS, STORAGE_TEXTS, PRIVACY_TEXTS },
  views: [
    { region: 'page', name: 'profile', draw: profilePageMarkup },
    { region: 'page', name: 'settings', draw: renderSettingsPage },
    { region: 'page', name: 'storage', draw: storagePageMarkup },
    { region: 'page', name: 'privacy', frame: false, draw: privacyPageMarkup },
  ],
  binders: [bindProfile, bindAppearance, bindStorageAndPrivacy],
};
