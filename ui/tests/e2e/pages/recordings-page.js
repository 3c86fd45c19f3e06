// Page object of the recordings workspace: the capture view, the detail view of a recording and
// its document menu.
export class RecordingsPage {
  constructor(page) {
    this.page = page;
  }

  action(name) {
    return this.page.locator(`[data-action="${name}"]`);
  }

  get pendingFiles() {
    return this.page.locator('[data-pending-file]');
  }

  get captureError() {
    return this.page.locator('[data-capture-error]');
  }

  get status() {
    return this.page.locator('[data-session-status]');
  }

  get documentBody() {
    return this.page.locator('[data-document-panel]');
  }

  get toast() {
    return this.page.locator('[data-toast]');
  }

  sidebarEntries() {
    return this.page.locator('.sidebar [data-recording]');
  }

  async openCapture() {
    await this.action('new').first().click();
    await this.page.locator('[data-capture-view]').waitFor();
  }

  // files: [{ name, mimeType, buffer }]
  async chooseFiles(files) {
    await this.page.locator('[data-audio-input]').setInputFiles(files);
  }

  async startProcessing() {
    await this.action('process-uploads').click();
  }

  async showTab(name) {
    await this.page.locator(`[data-tab="${name}"]`).click();
  }

  async documentAction(name) {
    await this.action('toggle-document-menu').click();
    await this.page.locator(`[data-document-menu] [data-action="${name}"]`).click();
  }

  async confirmDialog() {
    await this.page.locator('#tavrino-confirmation .confirmation-dialog button:last-child').click();
  }
}
