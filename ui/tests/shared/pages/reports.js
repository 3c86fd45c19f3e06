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
    await this.driver.waitFor('[data-dropzone="docs"]');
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

  async exportWord() {
    await this.driver.click('[data-action="download-report"]');
  }
}
