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

  // Text size "Groß" is left out of the real window's scenarios: its zoom moves WebKitGTK's hit
  // testing away from the element boxes WebDriver aims at, so the window could not be driven after it.
  async chooseTheme(name) {
    await this.driver.click(`button[data-theme="${name}"]`);
  }

  theme() {
    return this.driver.attribute('html', 'data-theme');
  }
}
