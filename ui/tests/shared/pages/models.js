// The models page and the onboarding dialog, for both engines.
import { eventually } from '../eventually.js';

export const SPEECH_MODEL = 'parakeet-tdt-0-6b-v3';
export const DOCUMENTATION_MODEL = 'lfm2-5-24b-a2b-ud-iq3-xxs';
export const ONBOARDING = '[data-onboarding-dialog]';
export const ONBOARDING_NAME = '#onboarding-profile-name';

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
    await eventually(async () => (await this.actions(id)).join() === 'Deinstallieren', `${id} installed`, 60000);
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

  async press(action) {
    await this.driver.click(`${ONBOARDING} [data-action="${action}"]`);
  }

  // From the first screen: through the introduction, the profile's name, both downloads started,
  // finished.
  async completeWithBothDownloads(name) {
    await this.driver.waitFor(ONBOARDING);
    await this.press('onboarding-next');
    await this.press('onboarding-next');
    await this.driver.fill(ONBOARDING_NAME, name);
    await this.press('onboarding-download-transcription');
    await this.press('onboarding-download-documentation');
    await this.press('finish-onboarding');
    await this.driver.waitFor(ONBOARDING, { state: 'detached' });
  }

  async step() {
    return Number(await this.driver.attribute(ONBOARDING, 'data-onboarding-step'));
  }
}
