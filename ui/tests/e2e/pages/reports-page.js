// Page object of the reports workspace: composer, preview and the report list.
import { readFile } from 'node:fs/promises';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPORT_FIXTURES = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'fixtures', 'reports');

export class ReportsPage {
  constructor(page) {
    this.page = page;
  }

  get composer() {
    return this.page.locator('[data-report-composer]');
  }

  get preview() {
    return this.page.locator('[data-report-preview]');
  }

  get status() {
    return this.page.locator('[data-report-status]');
  }

  get stage() {
    return this.page.locator('[data-report-stage]');
  }

  get failure() {
    return this.page.locator('[data-report-failure]');
  }

  get documentBody() {
    return this.page.locator('.report-preview [data-document-panel]');
  }

  get chosenDocuments() {
    return this.page.locator('[data-report-file] .file-name');
  }

  get toast() {
    return this.page.locator('[data-toast]');
  }

  listStates() {
    return this.page.locator('[data-report] [data-report-state]');
  }

  async open() {
    await this.page.locator('[data-sidebar="reports"]').click();
    await this.composer.waitFor();
  }

  async chooseTemplate(name) {
    await this.page.locator('#report-template').selectOption({ label: name });
  }

  async choose(field, value) {
    await this.page.locator(`#report-${field}`).selectOption(value);
  }

  async chooseDocuments(...names) {
    await this.page.locator('[data-file-input="docs"]').setInputFiles(names.map((name) => join(REPORT_FIXTURES, name)));
  }

  // Drops files on a dropzone as the desktop does: files named by path are read from disk, others
  // are given as {name, text} or {name, bytes}.
  async drop(zone, files) {
    const given = await Promise.all(
      files.map(async (file) =>
        typeof file === 'string'
          ? { name: basename(file), bytes: [...(await readFile(join(REPORT_FIXTURES, file)))] }
          : { name: file.name, bytes: [...(file.bytes ?? Buffer.from(file.text ?? 'x'))] },
      ),
    );
    const transfer = await this.page.evaluateHandle((list) => {
      const data = new DataTransfer();
      for (const { name, bytes } of list) data.items.add(new File([new Uint8Array(bytes)], name));
      return data;
    }, given);
    const target = this.page.locator(`[data-dropzone="${zone}"]`);
    await target.dispatchEvent('dragover', { dataTransfer: transfer });
    await target.dispatchEvent('drop', { dataTransfer: transfer });
  }

  async removeDocument(position) {
    await this.page.locator(`[data-action="remove-doc"][data-index="${position}"]`).click();
  }

  async switchSource(source) {
    await this.page.locator(`[data-source="${source}"]`).click();
  }

  async generate() {
    await this.page.locator('[data-action="generate-report"]').click();
  }

  async cancel() {
    await this.page.locator('[data-action="cancel-report"]').click();
  }

  async exportWord() {
    await this.page.locator('[data-action="download-report"]').click();
  }
}
