// Page object of the unlocked workspace.
export class WorkspacePage {
  constructor(page) {
    this.page = page;
  }

  get shell() {
    return this.page.locator('.app-shell');
  }

  get main() {
    return this.page.locator('.main-content');
  }

  get toast() {
    return this.page.locator('[data-toast]');
  }

  get editor() {
    return this.page.locator('[data-document-editor]');
  }

  get documentBody() {
    return this.page.locator('[data-document-panel]');
  }

  recordingTitle() {
    return this.page.locator('[data-edit-session-title]');
  }

  async openLocalMenu() {
    await this.page.locator('[data-action="toggle-local-menu"]').click();
  }

  async lock() {
    await this.openLocalMenu();
    await this.page.locator('[data-action="lock-vault"]').click();
  }

  async openView(view) {
    await this.openLocalMenu();
    await this.page.locator(`[data-local="${view}"]`).click();
  }

  async chooseTheme(theme) {
    await this.page.locator(`button[data-theme="${theme}"]`).click();
  }

  async chooseFontSize(size) {
    await this.page.locator(`button[data-font-size="${size}"]`).click();
  }

  async editDocument(name) {
    await this.page.locator(`[data-action="edit-document"][data-document="${name}"]`).click();
  }

  async saveEdit() {
    await this.page.locator('[data-action="save-edit-document"]').click();
  }

  rootAttribute(name) {
    return this.page.evaluate((attribute) => document.documentElement.getAttribute(attribute), name);
  }
}
