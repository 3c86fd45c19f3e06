// The reports workspace, for both engines.
import { readFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPORT_FIXTURES = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'fixtures', 'reports');
export const REPORT_STATUS = '[data-report-status]';

export class Reports {
  constructor(driver) {
    this.driver = driver;
  }

  async open() {
    await this.driver.click('[data-sidebar="reports"]');
    await this.driver.waitFor('[data-report-composer]');
  }

  // The template shown under this name; `which` picks among several of one name (0: the first).
  async chooseTemplate(name, which = 0) {
    await this.driver.evaluate(([label, index]) => {
      const select = document.querySelector('#report-template');
      select.value = [...select.options].filter((option) => option.textContent === label)[index].value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, [name, which]);
    await this.driver.waitFor('[data-report-settings]');
  }

  // Drops fixture files on a dropzone as the desktop does. Both engines build the files in the
  // page; the drop event carries them as its data transfer's files.
  async dropFixtures(zone, names) {
    const files = await Promise.all(names.map(async (name) => ({ name, bytes: [...(await readFile(join(REPORT_FIXTURES, name)))] })));
    await this.driver.evaluate(
      ([target, list]) => {
        const dropped = list.map(({ name, bytes }) => new File([new Uint8Array(bytes)], name));
        const event = new Event('drop', { bubbles: true, cancelable: true });
        Object.defineProperty(event, 'dataTransfer', { value: { files: dropped } });
        document.querySelector(`[data-dropzone="${target}"]`).dispatchEvent(event);
      },
      [zone, files],
    );
  }

  chosenDocuments() {
    return this.driver.evaluate(() => [...document.querySelectorAll('[data-report-file] .file-name')].map((element) => element.textContent));
  }

  async generate() {
    await this.driver.click('[data-action="generate-report"]');
  }

  async status() {
    return (await this.driver.text(REPORT_STATUS))?.trim() ?? null;
  }

  async documentText() {
    return this.driver.text('.report-preview [data-document-panel]');
  }

  // A choice of the composer's settings by its stored value: 'patient', 'method' or 'focus'.
  async choose(field, value) {
    await this.driver.evaluate(
      ([name, chosen]) => {
        const select = document.querySelector(`[data-report-field="${name}"]`);
        select.value = chosen;
        select.dispatchEvent(new Event('change', { bubbles: true }));
      },
      [field, value],
    );
  }

  chosen(field) {
    return this.driver.evaluate((name) => document.querySelector(`[data-report-field="${name}"]`)?.value ?? null, field);
  }

  async switchSource(source) {
    await this.driver.click(`[data-source="${source}"]`);
    await this.driver.waitFor(`[data-source="${source}"][aria-pressed="true"]`);
  }

  // The name of the audio the composer holds, or null.
  chosenAudio() {
    return this.driver.evaluate(() => document.querySelector('[data-report-audio] .file-name')?.textContent ?? null);
  }

  async newReport() {
    await this.driver.click('.report-preview [data-action="new-report"]');
    await this.driver.waitFor('[data-report-composer]');
  }

  // The id of the report the preview shows, or null.
  shownId() {
    return this.driver.evaluate(() => document.querySelector('[data-report-preview]')?.dataset.reportPreview ?? null);
  }

  async openEntry(id) {
    await this.driver.click(`[data-report="${id}"]`);
    await this.driver.waitFor(`[data-report-preview="${id}"]`);
  }

  stage() {
    return this.driver.text('[data-report-stage]');
  }

  error() {
    return this.driver.text('[data-report-error]');
  }

  async cancel() {
    await this.driver.click('[data-action="cancel-report"]');
  }

  async retry() {
    await this.driver.click('[data-report-failure] [data-action="retry-report"]');
  }

  // Deletes the reports of these ids as the user does: the report menu, "Berichte auswählen",
  // each one chosen, "Löschen", and the question confirmed.
  async deleteReports(ids) {
    await this.driver.click('[data-action="toggle-report-menu"]');
    await this.driver.click('[data-action="start-report-selection"]');
    for (const id of ids) {
      await this.driver.click(`[data-select-report="${id}"]`);
      await this.driver.waitFor(`[data-select-report="${id}"][aria-pressed="true"]`);
    }
    await this.driver.click('[data-action="delete-selected-reports"]');
    await this.driver.click('[data-confirmation="confirm"]');
    for (const id of ids) await this.driver.waitFor(`[data-report="${id}"]`, { state: 'detached' });
  }

  async exportWord() {
    await this.driver.click('[data-action="download-report"]');
  }
}
