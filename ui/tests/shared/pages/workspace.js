// The unlocked workspace, for both engines.
export const SHELL = '.app-shell';
export const TOAST = '[data-toast]';
export const EDITOR = '[data-document-editor]';

export class Workspace {
  constructor(driver) {
    this.driver = driver;
  }

  async waitForShell() {
    await this.driver.waitFor(SHELL);
  }

  async toastText() {
    return (await this.driver.text(TOAST))?.trim() ?? null;
  }

  recording(id) {
    return `[data-recording="${id}"]`;
  }

  async openRecording(id) {
    await this.driver.click(this.recording(id));
    await this.driver.waitFor(`[data-detail-view="${id}"]`);
  }

  tab(name) {
    return `[data-tab="${name}"]`;
  }

  async editDocument(name) {
    await this.driver.click(`[data-action="edit-document"][data-document="${name}"]`);
    await this.driver.waitFor(EDITOR);
  }

  editorValue() {
    return this.driver.evaluate((css) => document.querySelector(css)?.value ?? null, EDITOR);
  }

  async saveEdit() {
    await this.driver.click('[data-action="save-edit-document"]');
  }

  async openLocalMenu() {
    await this.driver.click('[data-action="toggle-local-menu"]');
    await this.driver.waitFor('[data-local]');
  }

  // Locks the vault from the menu; the gate's unlock screen follows.
  async lock() {
    await this.openLocalMenu();
    await this.driver.click('[data-action="lock-vault"]');
    await this.driver.waitFor('[data-gate-screen="unlock"]');
  }

  async startRecordingSelection() {
    await this.driver.click('[data-action="toggle-recording-menu"]');
    await this.driver.click('[data-action="start-recording-selection"]');
  }

  // The data attribute `name` of the focused element, or null.
  focusedData(name) {
    return this.driver.evaluate((key) => document.activeElement?.dataset?.[key] ?? null, name);
  }

  // The stored workspace document, read through the page's own transport.
  storedWorkspace() {
    return this.driver.evaluate(() => window.__TAVRINO_IPC__.invoke('load_workspace', {}));
  }
}
