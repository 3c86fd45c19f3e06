// The onboarding overlay: three screens in a modal dialog. A pure function of the state.
import { escapeHtml } from '../../core/escape.js';
import { ONBOARDING_TEXTS as T } from '../../texts/model-texts.js';
import { choiceSelect } from '../settings-pages/choice-select.js';
import { onboardingDraft, onboardingModel, onboardingModelOffer } from './onboarding-actions.js';

function actionButton(action, label, className) {
  return `<button type="button" class="${className}" data-action="${action}">${escapeHtml(label)}</button>`;
}

// Installed: a status in place of the button; not offered or already running: disabled.
function modelButton(state, kind) {
  const entry = onboardingModel(state, kind);
  const offer = onboardingModelOffer(state, entry);
  const label = T.modelOffers[kind][offer];
  const model = entry ? ` data-onboarding-model="${escapeHtml(entry.id)}"` : '';
  if (offer === 'installed') {
    return `<span class="model-status" data-onboarding-model-state="installed"${model}>${escapeHtml(label)}</span>`;
  }
  const disabled = offer === 'offered' ? '' : ' disabled';
  return `<button type="button" class="quiet-button" data-action="onboarding-download-${kind}" data-onboarding-model-state="${offer}"${model}${disabled}>${escapeHtml(label)}</button>`;
}

function dots(step) {
  const items = [0, 1, 2]
    .map((index) => `<span class="onboarding-dot${index === step ? ' is-current' : ''}"${index === step ? ' aria-current="step"' : ''}></span>`)
    .join('');
  return `<div class="onboarding-dots" role="img" aria-label="${escapeHtml(T.progressLabel(step))}">${items}</div>`;
}

function introScreen(texts, buttons) {
  return `<p class="section-kicker">${escapeHtml(texts.kicker)}</p>
  <h2 id="onboarding-title">${escapeHtml(texts.title)}</h2>
  <p>${escapeHtml(texts.text)}</p>
  <div class="onboarding-buttons">${buttons}</div>`;
}

function field(label, control, forId) {
  return `<label class="form-field" for="${forId}"><span>${escapeHtml(label)}</span>${control}</label>`;
}

function profileScreen(state) {
  const profile = onboardingDraft(state);
  const name = profile.name;
  return `<h2 id="onboarding-title">${escapeHtml(T.profile.title)}</h2>
  <p>${escapeHtml(T.profile.text)}</p>
  <form class="onboarding-form" data-onboarding-form novalidate>
    ${field(T.salutation, choiceSelect({ id: 'onboarding-salutation', name: 'salutation', current: profile.salutation, emptyLabel: T.notGiven, options: T.salutations }), 'onboarding-salutation')}
    ${field(T.name, `<input id="onboarding-profile-name" name="name" type="text" required autocomplete="name" value="${escapeHtml(name)}">`, 'onboarding-profile-name')}
    ${field(T.therapyMethod, choiceSelect({ id: 'onboarding-method', name: 'therapyMethod', current: profile.therapyMethod, emptyLabel: T.notGiven, options: T.methods }), 'onboarding-method')}
    ${field(T.treatmentArea, choiceSelect({ id: 'onboarding-area', name: 'treatmentArea', current: profile.treatmentArea, emptyLabel: T.notGiven, options: T.areas }), 'onboarding-area')}
  </form>
  <div class="onboarding-downloads">
    ${modelButton(state, 'transcription')}
    ${modelButton(state, 'documentation')}
  </div>
  <div class="onboarding-buttons">
    ${actionButton('onboarding-back', T.back, 'quiet-button')}
    ${actionButton('finish-onboarding', T.finish, 'primary-button')}
  </div>`;
}

export function onboardingMarkup(state) {
  if (!state.onboarding?.visible) return '';
  const step = Math.min(2, Math.max(0, state.onboarding.step ?? 0));
  let screen;
  if (step === 0) {
    screen = introScreen(
      T.welcome,
      actionButton('finish-onboarding', T.skip, 'quiet-button') + actionButton('onboarding-next', T.next, 'primary-button'),
    );
  } else if (step === 1) {
    screen = introScreen(
      T.localAi,
      actionButton('onboarding-back', T.back, 'quiet-button') + actionButton('onboarding-next', T.next, 'primary-button'),
    );
  } else {
    screen = profileScreen(state);
  }
  return `<div class="onboarding-backdrop" data-onboarding>
  <section class="onboarding-dialog" data-onboarding-dialog role="dialog" aria-modal="true" aria-labelledby="onboarding-title" data-onboarding-step="${step}">
    ${dots(step)}
    ${screen}
  </section>
</div>`;
}
