// The first-run onboarding: welcome screens, the profile screen and the two model downloads.
import { ONBOARDING_TEXTS } from '../../texts/model-texts.js';
import { SPEECH_MODEL_ID, recommendedOnboardingModel } from '../models/catalog.js';
import { controllerFor } from '../models/model-downloads.js';
import {
  chooseProfileValue,
  finishOnboarding,
  onboardingBack,
  onboardingNext,
  typeOnboardingName,
} from './onboarding-actions.js';
import { onboardingMarkup } from './onboarding-view.js';

const NAME_FIELD = '#onboarding-profile-name';

function bindOnboarding(context) {
  const { each, action, state, render, document, preferences, scheduleSave } = context;
  action('onboarding-next', () => {
    onboardingNext(state);
    render();
  });
  action('onboarding-back', () => {
    onboardingBack(state);
    render();
  });
  // The downloads run on; their progress shows on the models page.
  action('onboarding-download-transcription', () => {
    controllerFor(context).downloadModel(SPEECH_MODEL_ID);
  });
  action('onboarding-download-documentation', () => {
    const entry = recommendedOnboardingModel(state);
    if (entry) controllerFor(context).downloadModel(entry.id);
  });
  each(NAME_FIELD, (element) => typeOnboardingName(state, element.value), 'input');
  each('[data-onboarding-form] select', (element) => chooseProfileValue(state, element.name, element.value), 'change');
  action('finish-onboarding', (button) => {
    const field = document.querySelector(NAME_FIELD);
    const value = (name) => document.querySelector(`[data-onboarding-form] select[name="${name}"]`)?.value ?? '';
    const result = finishOnboarding(
      state,
      {
        name: field?.value ?? '',
        choices: { salutation: value('salutation'), therapyMethod: value('therapyMethod'), treatmentArea: value('treatmentArea') },
      },
      { preferences, scheduleSave },
    );
    if (result === 'name-required') {
      // Blanks alone pass the field's own check: cleared, it shows the platform's message for
      // a required field.
      if (field) {
        field.value = '';
        typeOnboardingName(state, '');
        field.focus();
        field.reportValidity();
      }
      return;
    }
    button.disabled = true;
    render();
  });
}

export default {
  name: 'onboarding',
  texts: ONBOARDING_TEXTS,
  views: [{ region: 'onboarding', draw: onboardingMarkup }],
  binders: [bindOnboarding],
  protectedFields: [NAME_FIELD],
};
