// The models page and the onboarding dialog, for both engines.
import { eventually } from '../eventually.js';

export const SPEECH_MODEL = 'parakeet-tdt-0-6b-v3';
export const DOCUMENTATION_MODEL = 'lfm2-5-24b-a2b-ud-iq3-xxs';
export const ONBOARDING = '[data-onboarding-dialog]';
export const ONBOARDING_NAME = '#onboarding-profile-name';
// A press held as a person holds a button.
export const HELD = { holdMs: 250 };

export class Models {
  constructor(driver) {
    this.driver = driver;
  }

  button(id, kind) {
    return `[data-${kind}-model="${id}"]`;
  }

  async open() {
    await this.driver.click('[data-action="toggle-local-menu"]');
    await this.driver.click('[data-local="settings"]');
    await this.driver.click('[data-local="models"]');
    await this.driver.waitFor('[data-page="models"]');
  }

  // Waits until the row offers only its uninstall: the download has ended and been checked.
  async waitInstalled(id) {
    let last = [];
    try {
      await eventually(async () => (last = await this.actions(id)).join() === 'Deinstallieren', `${id} installed`, 60000);
    } catch (failure) {
      const row = await this.driver.evaluate((model) => document.querySelector(`[data-model-row="${model}"]`)?.textContent.replace(/\s+/g, ' ').trim() ?? null, id);
      throw new Error(`${failure.message}; the row offers ${JSON.stringify(last)} and reads ${JSON.stringify(row)}`);
    }
  }

  // Waits until the row offers exactly these actions (labels as actions() gives them).
  async waitActions(id, expected, limitMs = 15000) {
    let last = [];
    try {
      await eventually(async () => (last = await this.actions(id)).join() === expected.join(), `${id} offering ${expected.join(', ')}`, limitMs);
    } catch (failure) {
      throw new Error(`${failure.message}; the row offers ${JSON.stringify(last)}`);
    }
  }

  amount(id) {
    return this.driver.evaluate((row) => document.querySelector(`[data-model-row="${row}"] [data-model-amount]`)?.textContent ?? null, id);
  }

  errorText(id) {
    return this.driver.evaluate((row) => document.querySelector(`[data-model-row="${row}"] [data-model-error]`)?.textContent ?? null, id);
  }

  // The labels of a row's buttons; disabled ones in brackets.
  actions(id) {
    return this.driver.evaluate(
      (row) =>
        [...document.querySelectorAll(`[data-model-row="${row}"] .model-actions button`)].map((button) =>
          button.disabled ? `[${button.textContent.trim()}]` : button.textContent.trim(),
        ),
      id,
    );
  }
}

export class Onboarding {
  constructor(driver) {
    this.driver = driver;
  }

  async press(action, options) {
    await this.driver.click(`${ONBOARDING} [data-action="${action}"]`, options);
  }

  // From the first screen: through the introduction, the profile's name, both downloads started,
  // finished.
  async completeWithBothDownloads(name) {
    await this.driver.waitFor(ONBOARDING);
    await this.press('onboarding-next');
    await this.press('onboarding-next');
    await this.driver.fill(ONBOARDING_NAME, name);
    // Held as a person holds a button: leaving the name field redraws the dialog meanwhile.
    await this.press('onboarding-download-transcription', HELD);
    await this.press('onboarding-download-documentation', HELD);
    await this.press('finish-onboarding');
    await this.driver.waitFor(ONBOARDING, { state: 'detached' });
  }

  // The profile screen's model offers: buttons by label (disabled in brackets), an installed
  // model's status in parentheses.
  modelOffers() {
    return this.driver.evaluate(() =>
      [...document.querySelectorAll('[data-onboarding] [data-onboarding-model-state]')].map((element) => {
        const label = element.textContent.trim();
        if (element.tagName !== 'BUTTON') return `(${label})`;
        return element.disabled ? `[${label}]` : label;
      }),
    );
  }

  async toProfileScreen() {
    await this.driver.waitFor(ONBOARDING);
    await this.press('onboarding-next');
    await this.press('onboarding-next');
    await this.driver.waitFor(ONBOARDING_NAME);
  }

  async step() {
    return Number(await this.driver.attribute(ONBOARDING, 'data-onboarding-step'));
  }
}
