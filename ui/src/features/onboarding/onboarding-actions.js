// State changes of the first-run onboarding, free of the document.
export const LAST_STEP = 2;

export function onboardingNext(state) {
  state.onboarding.step = Math.min(LAST_STEP, (state.onboarding.step ?? 0) + 1);
}

export function onboardingBack(state) {
  state.onboarding.step = Math.max(0, (state.onboarding.step ?? 0) - 1);
}

// Reopened from the profile page: from the first screen, marked as a replay.
export function replayOnboarding(state) {
  state.onboarding.visible = true;
  state.onboarding.step = 0;
  state.onboarding.replay = true;
}

// Typing in the profile screen's name field writes through at once.
export function typeOnboardingName(state, text) {
  state.profile = { ...state.profile, name: text };
  state.userName = text;
}

export const PROFILE_CHOICE_KEYS = ['salutation', 'therapyMethod', 'treatmentArea'];

export function chooseProfileValue(state, key, value) {
  if (!PROFILE_CHOICE_KEYS.includes(key)) return;
  state.profile = { ...state.profile, [key]: value };
}

function hide(state, preferences) {
  state.onboarding.visible = false;
  state.onboarding.replay = false;
  preferences.setOnboardingComplete();
}

// "finish-onboarding": skipping on the first two screens leaves the profile as it is; on the
// profile screen the name is required. Answers "name-required" when the onboarding stays open.
export function finishOnboarding(state, { name, choices }, { preferences, scheduleSave }) {
  if ((state.onboarding.step ?? 0) < LAST_STEP) {
    hide(state, preferences);
    return 'skipped';
  }
  const trimmed = String(name ?? '').trim();
  if (trimmed === '') return 'name-required';
  state.profile = {
    name: trimmed,
    salutation: choices.salutation ?? '',
    therapyMethod: choices.therapyMethod ?? '',
    treatmentArea: choices.treatmentArea ?? '',
  };
  state.userName = trimmed;
  scheduleSave();
  hide(state, preferences);
  return 'finished';
}
