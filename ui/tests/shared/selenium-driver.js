// The scenarios' driver on a WebDriver session (the real window through WebKitWebDriver). See
// README.md for the interface. Every call waits for the page as Playwright's do, so one
// scenario reads the same in both engines.
import { By, Key, error as errors, until } from 'selenium-webdriver';

const KEYS = {
  Escape: Key.ESCAPE,
  Enter: Key.ENTER,
  Tab: Key.TAB,
  Backspace: Key.BACK_SPACE,
  Delete: Key.DELETE,
  ArrowLeft: Key.ARROW_LEFT,
  ArrowRight: Key.ARROW_RIGHT,
  ArrowUp: Key.ARROW_UP,
  ArrowDown: Key.ARROW_DOWN,
  Home: Key.HOME,
  End: Key.END,
  Space: Key.SPACE,
  Control: Key.CONTROL,
  Shift: Key.SHIFT,
  Alt: Key.ALT,
  Meta: Key.META,
};

const TIMEOUT_MS = 30000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const RETRIED = [
  errors.StaleElementReferenceError,
  errors.ElementClickInterceptedError,
  errors.ElementNotInteractableError,
  errors.NoSuchFrameError,
];

export class SeleniumDriver {
  #session;

  constructor(session) {
    this.#session = session;
  }

  // The session after a restart of the program.
  use(session) {
    this.#session = session;
  }

  get session() {
    return this.#session;
  }

  // Polls `attempt` until it answers something other than undefined; errors of the kinds a
  // render causes (an element replaced under the call) or a reload (the lock's, under a call
// that waits for it) are retried.
  async #until(attempt, description, timeout = TIMEOUT_MS) {
    const end = Date.now() + timeout;
    let last = null;
    for (;;) {
      try {
        const value = await attempt();
        if (value !== undefined) return value;
      } catch (failure) {
        if (!RETRIED.some((kind) => failure instanceof kind)) throw failure;
        last = failure;
      }
      if (Date.now() > end) throw new Error(`timed out: ${description}${last ? ` (${last.message})` : ''}`);
      await sleep(50);
    }
  }

  async waitForPage() {
    await this.#until(
      async () =>
        (await this.#session.executeScript("return document.readyState === 'complete' && typeof window.__TAVRINO_IPC__ === 'object';")) ||
        undefined,
      'the page to load',
    );
  }

  #visibleElement(selector) {
    return this.#until(async () => {
      const [element] = await this.#session.findElements(By.css(selector));
      if (element && (await element.isDisplayed())) return element;
      return undefined;
    }, `${selector} visible`);
  }

  // As Playwright's: waits until the element is shown and enabled (a button is often enabled
  // by the render that follows the previous click).
  click(selector, { holdMs = 0 } = {}) {
    return this.#until(async () => {
      const [element] = await this.#session.findElements(By.css(selector));
      if (!element || !(await element.isDisplayed()) || !(await element.isEnabled())) return undefined;
      if (holdMs > 0) {
        await this.#session.actions({ async: true }).move({ origin: element }).press().pause(holdMs).release().perform();
      } else {
        await element.click();
      }
      return true;
    }, `click on ${selector}`);
  }

  async fill(selector, text) {
    const element = await this.#visibleElement(selector);
    await element.clear();
    await element.sendKeys(text);
  }

  type(text) {
    return this.#session.actions({ async: true }).sendKeys(text).perform();
  }

  // Playwright's key names: "Escape", "ArrowRight", "Control+n", "Control+Shift+B".
  async press(key) {
    const parts = key.split('+').map((part) => KEYS[part] ?? part);
    const modifiers = parts.slice(0, -1);
    const last = parts.at(-1);
    let actions = this.#session.actions({ async: true });
    for (const modifier of modifiers) actions = actions.keyDown(modifier);
    actions = actions.keyDown(last).keyUp(last);
    for (const modifier of modifiers.reverse()) actions = actions.keyUp(modifier);
    await actions.perform();
  }

  async focus(selector) {
    await this.#visibleElement(selector);
    await this.evaluate((css) => document.querySelector(css).focus(), selector);
  }

  text(selector) {
    return this.evaluate((css) => document.querySelector(css)?.textContent ?? null, selector);
  }

  count(selector) {
    return this.evaluate((css) => document.querySelectorAll(css).length, selector);
  }

  attribute(selector, name) {
    return this.evaluate(([css, attribute]) => document.querySelector(css)?.getAttribute(attribute) ?? null, [selector, name]);
  }

  async visible(selector) {
    const [element] = await this.#session.findElements(By.css(selector));
    try {
      return Boolean(element && (await element.isDisplayed()));
    } catch (failure) {
      if (failure instanceof errors.StaleElementReferenceError) return false;
      throw failure;
    }
  }

  waitFor(selector, { state = 'visible', timeout = TIMEOUT_MS } = {}) {
    return this.#until(
      async () => {
        const present = (await this.count(selector)) > 0;
        if (state === 'attached') return present || undefined;
        if (state === 'detached') return !present || undefined;
        const shown = present && (await this.visible(selector));
        return (state === 'hidden' ? !shown : shown) || undefined;
      },
      `${selector} ${state}`,
      timeout,
    );
  }

  // Runs fn(arg) in the page and answers its value; a failure in the page fails here with its
  // text. Asynchronous functions are awaited.
  async evaluate(fn, arg) {
    const script = `const done = arguments[arguments.length - 1];
Promise.resolve().then(() => (${fn})(arguments[0])).then(
  (value) => done({ ok: value === undefined ? null : value }),
  (failure) => done({ error: String((failure && failure.stack) || failure) }));`;
    const answer = await this.#session.executeAsyncScript(script, arg ?? null);
    if (answer && 'error' in answer) throw new Error(`in the page: ${answer.error}`);
    return answer?.ok;
  }

  async answerPrompt(text, action) {
    await action();
    await this.#session.wait(until.alertIsPresent(), TIMEOUT_MS);
    const prompt = await this.#session.switchTo().alert();
    await prompt.sendKeys(text);
    await prompt.accept();
  }

  async reload() {
    await this.#session.navigate().refresh();
    await this.waitForPage();
  }

  // Needs the window opened with { clock: true } (harness/played-clock.js).
  async fastForward(ms) {
    await this.evaluate((by) => window.__tavrinoTestClock.fastForward(by), ms);
  }
}
