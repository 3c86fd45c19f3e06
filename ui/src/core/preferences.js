// Preferences kept in the web view's local storage. Storage errors are ignored: reads give the
// defaults and a failed write lasts only until the next reload.

export const PREFERENCE_KEYS = {
  theme: 'tavrino-theme',
  fontSize: 'tavrino-font-size',
  onboardingComplete: 'tavrino-onboarding-complete',
};
export const LEGACY_TEMPLATE_STORE_KEY = 'tavrino-template-store';
const THEMES = new Set(['light', 'dark', 'system']);

export function createPreferences(storage) {
  const read = (key) => {
    try {
      return storage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  };
  const write = (key, value) => {
    try {
      storage?.setItem(key, value);
    } catch {
      // The choice then lasts until the page reloads.
    }
  };
  return {
    theme: () => {
      const value = read(PREFERENCE_KEYS.theme);
      return THEMES.has(value) ? value : 'system';
    },
    setTheme: (value) => write(PREFERENCE_KEYS.theme, value),
    fontSize: () => (read(PREFERENCE_KEYS.fontSize) === 'large' ? 'large' : 'normal'),
    setFontSize: (value) => write(PREFERENCE_KEYS.fontSize, value),
    onboardingComplete: () => read(PREFERENCE_KEYS.onboardingComplete) === 'true',
    setOnboardingComplete: () => write(PREFERENCE_KEYS.onboardingComplete, 'true'),
    removeLegacyTemplateStore: () => {
      try {
        storage?.removeItem(LEGACY_TEMPLATE_STORE_KEY);
      } catch {
        // Nothing to clean when storage is unavailable.
      }
    },
  };
}

export function applyTheme(root, theme) {
  if (theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
}

export function applyFontSize(root, fontSize) {
  if (fontSize === 'large') root.setAttribute('data-font-size', 'large');
  else root.removeAttribute('data-font-size');
}
