// The documentation and report template pages, for both engines.
export const TEMPLATE_FORM = '#template-form';
export const CONFIRMATION_MESSAGE = '#tavrino-confirmation-message';

export class Templates {
  constructor(driver) {
    this.driver = driver;
  }

  row(id) {
    return `[data-template-row="${id}"]`;
  }

  rows(kind) {
    return `[data-template-row][data-template-kind="${kind}"]`;
  }

  editButton(id) {
    return `[data-edit-template="${id}"]`;
  }

  deleteButton(id) {
    return `[data-delete-template="${id}"]`;
  }

  field(name) {
    return `#template-${name}`;
  }

  async open(view) {
    await this.driver.click('[data-action="toggle-local-menu"]');
    await this.driver.click(`[data-local="${view}"]`);
    await this.driver.waitFor('[data-template-list], [data-template-editor]');
  }

  async create(kind) {
    await this.driver.click(`[data-action="create-template"][data-template-kind="${kind}"]`);
    await this.driver.waitFor(TEMPLATE_FORM);
  }

  // Replaces a field's text by typing over its selected content. Unlike a driver's fill (clear,
  // which leaves the field, then typing) the field keeps the focus throughout, so no render
  // released by leaving it can come between clearing and typing.
  async enter(name, text) {
    await this.driver.focus(this.field(name));
    await this.driver.evaluate((css) => document.querySelector(css)?.select(), this.field(name));
    await this.driver.type(text);
  }

  async save() {
    await this.driver.click(`${TEMPLATE_FORM} button[type="submit"]`);
  }

  // The name of the last row of a kind.
  lastRowName(kind) {
    return this.driver.evaluate((css) => [...document.querySelectorAll(css)].at(-1)?.querySelector('.template-name')?.textContent ?? null, this.rows(kind));
  }

  lastRowLine(kind) {
    return this.driver.evaluate((css) => [...document.querySelectorAll(css)].at(-1)?.querySelector('.template-line')?.textContent ?? null, this.rows(kind));
  }

  fieldValue(name) {
    return this.driver.evaluate((css) => document.querySelector(css)?.value ?? null, this.field(name));
  }

  // Alerts are recorded in the page instead of shown: a modal alert would stop the WebDriver
  // session's next command. The page's own call of window.alert is what is checked.
  recordAlerts() {
    return this.driver.evaluate(() => {
      window.__templateAlerts = [];
      window.alert = (message) => window.__templateAlerts.push(String(message));
    });
  }

  alerts() {
    return this.driver.evaluate(() => window.__templateAlerts ?? []);
  }
}
