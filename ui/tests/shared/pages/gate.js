// The vault gate's screens, for both engines.
export class Gate {
  constructor(driver) {
    this.driver = driver;
  }

  screen(name) {
    return `[data-gate-screen="${name}"]`;
  }

  async setUp(password, confirmation = password) {
    await this.driver.fill('#vault-password', password);
    await this.driver.fill('#vault-confirm', confirmation);
    await this.driver.click('[data-gate-submit]');
  }

  async unlock(password) {
    await this.driver.fill('#vault-password', password);
    await this.driver.click('[data-gate-submit]');
  }

  // First start: set up, read the recovery key once, enter the workspace. Answers the key.
  async setUpAndEnter(password) {
    await this.driver.waitFor(this.screen('setup'));
    await this.setUp(password);
    await this.driver.waitFor('[data-recovery-key]');
    const key = (await this.driver.text('[data-recovery-key]')).trim();
    await this.driver.click('[data-gate-action="recovery-saved"]');
    await this.driver.waitFor('.app-shell');
    return key;
  }

  async unlockWithRecovery(key) {
    await this.driver.answerPrompt(key, () => this.driver.click('[data-gate-action="use-recovery"]'));
  }
}
