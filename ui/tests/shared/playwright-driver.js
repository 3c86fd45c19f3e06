// The scenarios' driver on a Playwright page (Chromium). See README.md for the interface.
export class PlaywrightDriver {
  constructor(page) {
    this.page = page;
  }

  #first(selector) {
    return this.page.locator(selector).first();
  }

  async waitForPage() {
    await this.page.waitForFunction(() => document.readyState === 'complete' && typeof window.__TAVRINO_IPC__ === 'object');
  }

  click(selector, { holdMs = 0 } = {}) {
    return this.#first(selector).click({ delay: holdMs });
  }

  fill(selector, text) {
    return this.#first(selector).fill(text);
  }

  type(text) {
    return this.page.keyboard.type(text);
  }

  press(key) {
    return this.page.keyboard.press(key);
  }

  focus(selector) {
    return this.#first(selector).focus();
  }

  text(selector) {
    return this.page.evaluate((css) => document.querySelector(css)?.textContent ?? null, selector);
  }

  count(selector) {
    return this.page.locator(selector).count();
  }

  attribute(selector, name) {
    return this.page.evaluate(([css, attribute]) => document.querySelector(css)?.getAttribute(attribute) ?? null, [selector, name]);
  }

  visible(selector) {
    return this.#first(selector).isVisible();
  }

  waitFor(selector, { state = 'visible', timeout = 30000 } = {}) {
    return this.#first(selector).waitFor({ state, timeout });
  }

  evaluate(fn, arg) {
    return this.page.evaluate(fn, arg);
  }

  async answerPrompt(text, action) {
    this.page.once('dialog', (dialog) => dialog.accept(text));
    await action();
  }

  reload() {
    return this.page.reload();
  }

  // Needs the app opened with { clock: true }.
  fastForward(ms) {
    return this.page.clock.fastForward(ms);
  }
}
