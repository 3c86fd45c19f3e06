// Shape check of a loaded workspace document. Only the top level is checked; the page relies on
// nothing deeper.
import { WORKSPACE_TEXTS } from '../texts/workspace-texts.js';

const LIST_KEYS = ['recordings', 'reports', 'documentationTemplates', 'reportTemplates'];

// Answers the error text, or null when the value may be used.
export function workspaceShapeError(value) {
  if (value === null || value === undefined) return null;
  if (typeof value !== 'object' || Array.isArray(value)) return WORKSPACE_TEXTS.invalidFormat;
  for (const key of LIST_KEYS) {
    if (Object.hasOwn(value, key) && !Array.isArray(value[key])) return WORKSPACE_TEXTS.invalidList(key);
  }
  if (Object.hasOwn(value, 'profile')) {
    const profile = value.profile;
    if (profile === null || typeof profile !== 'object' || Array.isArray(profile)) return WORKSPACE_TEXTS.invalidProfile;
  }
  return null;
}
