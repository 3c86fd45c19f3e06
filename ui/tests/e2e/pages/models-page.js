// Page objects of the models page and the onboarding dialog.
export class ModelsPage {
  constructor(page) {
    this.page = page;
  }

  row(id) {
    return this.page.locator(`[data-model-row="${id}"]`);
  }

  button(id, kind) {
    return this.page.locator(`[data-${kind}-model="${id}"]`);
  }

  get hardwareError() {
    return this.page.locator('[data-hardware-error]');
  }

  // The labels of a row's buttons; disabled ones in brackets.
  async actions(id) {
    return this.row(id)
      .locator('.model-actions button')
      .evaluateAll((buttons) => buttons.map((b) => (b.disabled ? `[${b.textContent.trim()}]` : b.textContent.trim())));
  }

  async amount(id) {
    return (await this.row(id).locator('[data-model-amount]').textContent()).trim();
  }

  async open() {
    await this.page.locator('[data-action="toggle-local-menu"]').click();
    await this.page.locator('[data-local="settings"]').click();
    await this.page.locator('[data-local="models"]').click();
    await this.page.locator('[data-page="models"]').waitFor();
  }
}

export class OnboardingPage {
  constructor(page) {
    this.page = page;
  }

  get dialog() {
    return this.page.locator('[data-onboarding-dialog]');
  }

  get nameField() {
    return this.page.locator('#onboarding-profile-name');
  }

  async step() {
    return Number(await this.dialog.getAttribute('data-onboarding-step'));
  }

  async press(action) {
    await this.dialog.locator(`[data-action="${action}"]`).click();
  }
}
