// The profile page: the therapist profile that feeds the documentation prompts.
import { escapeHtml } from '../../core/escape.js';
import { PROFILE_TEXTS as T } from '../../texts/page-texts.js';
import { choiceSelect } from './choice-select.js';
import { pageHead } from './page-head.js';

function field(label, control, forId) {
  return `<label class="form-field" for="${forId}"><span>${escapeHtml(label)}</span>${control}</label>`;
}

export function profilePageMarkup(state) {
  const profile = state.profile ?? {};
  const name = profile.name || state.userName || '';
  return `${pageHead({ kicker: T.kicker, title: T.title, lead: T.lead })}
<div class="profile-page">
  <form id="profile-form" class="settings-group">
    ${field(T.name, `<input id="profile-name" name="name" type="text" required autocomplete="name" value="${escapeHtml(name)}">`, 'profile-name')}
    ${field(T.salutation, choiceSelect({ id: 'profile-salutation', name: 'salutation', current: profile.salutation, emptyLabel: T.choose, options: T.salutations }), 'profile-salutation')}
    ${field(T.therapyMethod, choiceSelect({ id: 'profile-method', name: 'therapyMethod', current: profile.therapyMethod, emptyLabel: T.choose, options: T.methods }), 'profile-method')}
    ${field(T.treatmentArea, choiceSelect({ id: 'profile-area', name: 'treatmentArea', current: profile.treatmentArea, emptyLabel: T.choose, options: T.areas }), 'profile-area')}
    <button type="submit" class="primary-button">${escapeHtml(T.save)}</button>
  </form>
  <div class="settings-group">
    <h2>${escapeHtml(T.replayHeading)}</h2>
    <p>${escapeHtml(T.replayText)}</p>
    <button type="button" class="quiet-button" data-action="replay-onboarding">${escapeHtml(T.replay)}</button>
  </div>
</div>`;
}

// Saving the form: an empty name keeps the current one; the three choices are stored as given.
export function saveProfile(state, { name, salutation, therapyMethod, treatmentArea }) {
  const trimmed = String(name ?? '').trim();
  const kept = trimmed === '' ? state.userName : trimmed;
  state.profile = {
    name: kept,
    salutation: salutation ?? '',
    therapyMethod: therapyMethod ?? '',
    treatmentArea: treatmentArea ?? '',
  };
  state.userName = kept;
}
