// The settings page, for both engines.
export class Settings {
  constructor(driver) {
    this.driver = driver;
  }

  async open() {
    await this.driver.click('[data-action="toggle-local-menu"]');
    await this.driver.click('[data-local="settings"]');
    await this.driver.waitFor('[data-page="settings"]');
  }

  async chooseTheme(name) {
    await this.driver.click(`button[data-theme="${name}"]`);
  }

  async chooseFontSize(size) {
    await this.driver.click(`button[data-font-size="${size}"]`);
  }

  theme() {
    return this.driver.attribute('html', 'data-theme');
  }
}
