// State changes of the first-run onboarding, free of the document.
import { SPEECH_MODEL_ID, catalogEntry, modelUnavailable, recommendedOnboardingModel } from '../models/catalog.js';

// Phases in which a download of the model is under way (the back end's and the page's own).
const BUSY_PHASES = new Set(['resolving', 'downloading', 'verifying', 'pausing', 'stopping']);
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
  state.onboarding.draft = null;
}

export const PROFILE_CHOICE_KEYS = ['salutation', 'therapyMethod', 'treatmentArea'];

// The profile screen edits a draft: only "Einrichtung schließen" stores it, so going back or
// skipping leaves the stored profile as it was, while the typed values survive redraws and a
// step back and forth.
export function onboardingDraft(state) {
  if (state.onboarding.draft) return state.onboarding.draft;
  const profile = state.profile ?? {};
  return {
    name: profile.name || state.userName || '',
    salutation: profile.salutation ?? '',
    therapyMethod: profile.therapyMethod ?? '',
    treatmentArea: profile.treatmentArea ?? '',
  };
}

export function typeOnboardingName(state, text) {
  state.onboarding.draft = { ...onboardingDraft(state), name: text };
}

export function chooseProfileValue(state, key, value) {
  if (!PROFILE_CHOICE_KEYS.includes(key)) return;
  state.onboarding.draft = { ...onboardingDraft(state), [key]: value };
}

function hide(state, preferences) {
  state.onboarding.visible = false;
  state.onboarding.replay = false;
  state.onboarding.draft = null;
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

// The catalog model behind each of the profile screen's download buttons.
export function onboardingModel(state, kind) {
  return kind === 'transcription' ? catalogEntry(SPEECH_MODEL_ID) : recommendedOnboardingModel(state);
}

// What the profile screen offers for a model, as the models page does: an installed model is
// shown as installed, one the hardware cannot run is not offered, and a running download is not
// started twice. "offered" also resumes a paused one and retries a failed one.
export function onboardingModelOffer(state, entry) {
  if (!entry) return 'unavailable';
  const phase = state.modelDownloads.get(entry.id)?.phase;
  if (phase === 'complete') return 'installed';
  if (modelUnavailable(state, entry)) return 'unavailable';
  if (BUSY_PHASES.has(phase)) return 'running';
  return 'offered';
}
