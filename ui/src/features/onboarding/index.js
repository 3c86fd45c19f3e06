// The first-run onboarding: welcome screens, the profile screen and the two model downloads.
import { ONBOARDING_TEXTS } from '../../texts/model-texts.js';
import { controllerFor } from '../models/model-downloads.js';
import {
  chooseProfileValue,
  finishOnboarding,
  onboardingBack,
  onboardingModel,
  onboardingModelOffer,
  onboardingNext,
  typeOnboardingName,
} from './onboarding-actions.js';
import { onboardingMarkup } from './onboarding-view.js';

const NAME_FIELD = '#onboarding-profile-name';

function bindOnboarding(context) {
  const { each, action, state, render, document, preferences, scheduleSave, saveNow } = context;
  action('onboarding-next', () => {
    onboardingNext(state);
    render();
  });
  action('onboarding-back', () => {
    onboardingBack(state);
    render();
  });
  // The downloads run on; their progress shows on the models page. The state is asked again at
  // the press: the drawn button may be older than the model's record.
  for (const kind of ['transcription', 'documentation']) {
    action(`onboarding-download-${kind}`, () => {
      const entry = onboardingModel(state, kind);
      if (onboardingModelOffer(state, entry) === 'offered') controllerFor(context).downloadModel(entry.id);
    });
  }
  each(NAME_FIELD, (element) => typeOnboardingName(state, element.value), 'input');
  each('[data-onboarding-form] select', (element) => chooseProfileValue(state, element.name, element.value), 'change');
  // Enter in the name field submits the form: it finishes the set-up as the button does.
  each('[data-onboarding-form]', (form, event) => {
    event.preventDefault();
    finish(document.querySelector('[data-onboarding] [data-action="finish-onboarding"]'));
  }, 'submit');
  action('finish-onboarding', (button) => finish(button));

  function finish(button) {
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
    if (button) button.disabled = true;
    // The set-up just closed is stored at once: the debounce may be put off by a download's
    // progress for as long as the saver's longest wait, and a window closed meanwhile would
    // take the profile with it.
    if (result === 'finished') saveNow?.().catch(() => {});
    // Enter leaves the focus in the name field, where the page holds renders back.
    if (field && document.activeElement === field) field.blur();
    render();
  }
}

export default {
  name: 'onboarding',
  texts: ONBOARDING_TEXTS,
  views: [{ region: 'onboarding', draw: onboardingMarkup }],
  binders: [bindOnboarding],
  protectedFields: [NAME_FIELD],
};
