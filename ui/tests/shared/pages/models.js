// The models page and the onboarding dialog, for both engines.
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

  async step() {
    return Number(await this.driver.attribute(ONBOARDING, 'data-onboarding-step'));
  }
}
