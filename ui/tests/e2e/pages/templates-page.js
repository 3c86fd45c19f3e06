// Page object of the documentation and report template pages.
export class TemplatesPage {
  constructor(page) {
    this.page = page;
  }

  row(id) {
    return this.page.locator(`[data-template-row="${id}"]`);
  }

  rows(kind) {
    return this.page.locator(`[data-template-row][data-template-kind="${kind}"]`);
  }

  editButton(id) {
    return this.page.locator(`[data-edit-template="${id}"]`);
  }

  deleteButton(id) {
    return this.page.locator(`[data-delete-template="${id}"]`);
  }

  get form() {
    return this.page.locator('#template-form');
  }

  field(name) {
    return this.page.locator(`#template-${name}`);
  }

  async create(kind) {
    await this.page.locator(`[data-action="create-template"][data-template-kind="${kind}"]`).click();
    await this.form.waitFor();
  }

  async save() {
    await this.form.locator('button[type="submit"]').click();
  }

  async cancel() {
    await this.form.locator('[data-action="cancel-template"]').click();
  }
}
