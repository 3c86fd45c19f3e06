// Page object of the vault gate screens.
export class GatePage {
  constructor(page) {
    this.page = page;
  }

  screen(name) {
    return this.page.locator(`[data-gate-screen="${name}"]`);
  }

  get errorLine() {
    return this.page.locator('[data-gate-error]');
  }

  get recoveryKey() {
    return this.page.locator('[data-recovery-key]');
  }

  async setUp(password, confirmation = password) {
    await this.page.locator('#vault-password').fill(password);
    await this.page.locator('#vault-confirm').fill(confirmation);
    await this.page.locator('[data-gate-submit]').click();
  }

  async unlock(password) {
    await this.page.locator('#vault-password').fill(password);
    await this.page.locator('[data-gate-submit]').click();
  }

  async confirmRecoveryKeySaved() {
    await this.page.locator('[data-gate-action="recovery-saved"]').click();
  }

  // First start: set up, read the recovery key once, enter the workspace. Answers the key.
  async setUpAndEnter(password) {
    await this.screen('setup').waitFor();
    await this.setUp(password);
    const key = (await this.recoveryKey.textContent()).trim();
    await this.confirmRecoveryKeySaved();
    await this.page.locator('.app-shell').waitFor();
    return key;
  }

  async unlockWithRecovery(key) {
    this.page.once('dialog', (dialog) => dialog.accept(key));
    await this.page.locator('[data-gate-action="use-recovery"]').click();
  }
}
