// RegionRenderer: replaces only the regions whose markup changed. An open document editor keeps
// its element, caret, selection and focus when the main region around it is replaced.

export const EXTRA_REGIONS = ['toast', 'onboarding', 'processing'];

export class RegionRenderer {
  #root;
  #parts = null;
  #editorKey = null;

  constructor(root) {
    this.#root = root;
  }

  reset() {
    this.#parts = null;
    this.#editorKey = null;
  }

  render(parts) {
    if (!this.#parts || !this.#root.querySelector('.app-shell')) return this.#build(parts);
    const previous = this.#parts;
    let interactiveChanged = false;
    let contentChanged = false;
    if (parts.sidebar !== previous.sidebar) {
      const sidebar = this.#root.querySelector('.sidebar');
      const fresh = this.#parse(parts.sidebar).firstElementChild;
      if (sidebar && fresh) sidebar.replaceWith(fresh);
      interactiveChanged = true;
    }
    const main = this.#root.querySelector('.main-content');
    if (parts.main !== previous.main && main) {
      this.#replaceMain(main, parts);
      interactiveChanged = true;
      contentChanged = true;
    }
    this.#editorKey = parts.editorKey ?? null;
    for (const region of EXTRA_REGIONS) {
      if (parts[region] === previous[region]) continue;
      const container = this.#root.querySelector(`[data-app-region="${region}"]`);
      if (container) container.innerHTML = parts[region] ?? '';
      if (region === 'onboarding') interactiveChanged = true;
    }
    this.#parts = { ...parts };
    return { interactiveChanged, contentChanged };
  }

  #build(parts) {
    const extras = EXTRA_REGIONS.map((region) => `<div data-app-region="${region}">${parts[region] ?? ''}</div>`);
    this.#root.innerHTML =
      `<div class="app-shell">${parts.sidebar}<main class="main-content">${parts.main}</main></div>` + extras.join('');
    this.#parts = { ...parts };
    this.#editorKey = parts.editorKey ?? null;
    return { interactiveChanged: true, contentChanged: true };
  }

  #replaceMain(main, parts) {
    const document = this.#root.ownerDocument;
    let kept = null;
    let focused = false;
    let selection = null;
    if (parts.editorKey != null && parts.editorKey === this.#editorKey) {
      kept = main.querySelector('[data-document-editor]');
      if (kept) {
        focused = document.activeElement === kept;
        selection = [kept.selectionStart, kept.selectionEnd, kept.selectionDirection];
      }
    }
    const fragment = this.#parse(parts.main);
    const slot = kept ? fragment.querySelector('[data-document-editor]') : null;
    if (slot) slot.replaceWith(kept);
    main.replaceChildren(fragment);
    if (slot && focused) {
      kept.focus({ preventScroll: true });
      kept.setSelectionRange(...selection);
    }
  }

  #parse(markup) {
    const template = this.#root.ownerDocument.createElement('template');
    template.innerHTML = markup ?? '';
    return template.content;
  }
}
