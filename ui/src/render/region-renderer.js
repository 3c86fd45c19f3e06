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
    const focus = focusedControl(this.#root);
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
    if (focus) restoreFocus(this.#root, focus);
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
    if (slot && graftAround(main, kept, fragment, slot)) return;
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

// A focused control in a region that is about to be replaced, described by what identifies it
// (its tag and data attributes, else its id), so that its counterpart in the new markup takes the focus:
// a tab that was clicked or reached by an arrow key keeps the focus, and the next arrow works.
// The document editor keeps its own element and is left out.
function focusedControl(root) {
  const active = root.ownerDocument.activeElement;
  if (!active || !root.contains(active) || active.matches('[data-document-editor]')) return null;
  // Data attributes come from the markup; ids may be given by an after-render hook, which has
  // not run yet on the new markup, so they count only without data attributes.
  let marks = [...active.attributes].filter(({ name }) => name.startsWith('data-'));
  if (!marks.length) marks = [...active.attributes].filter(({ name }) => name === 'id');
  if (!marks.length) return null;
  return { element: active, tag: active.localName, marks: marks.map(({ name, value }) => [name, value]) };
}

function restoreFocus(root, { element, tag, marks }) {
  if (element.isConnected) return;
  const active = root.ownerDocument.activeElement;
  if (active && active !== root.ownerDocument.body && active.isConnected) return;
  for (const candidate of root.querySelectorAll(tag)) {
    if (marks.every(([name, value]) => candidate.getAttribute(name) === value)) {
      candidate.focus({ preventScroll: true });
      return;
    }
  }
}

// The new content of `container` built around `live`, an element already inside it, without
// taking `live` out of the document: a focused field that leaves the document loses its focus,
// and focusing it again forces a style and layout pass in the middle of the render, which was
// most of the frame of a render while typing. Each ancestor of `live` keeps its place and takes
// the attributes and the other children of its counterpart in `fragment`, so the region ends
// up as the new markup with `live` in the place of `slot`. Answers false, changing nothing,
// when the two lines of ancestors differ in length or in their tags.
function graftAround(container, live, fragment, slot) {
  const liveLine = [];
  for (let node = live.parentNode; node !== container; node = node.parentNode) {
    if (!node) return false;
    liveLine.push(node);
  }
  const freshLine = [];
  for (let node = slot.parentNode; node !== fragment; node = node.parentNode) freshLine.push(node);
  const sameTag = (a, b) => a.localName === b.localName && a.namespaceURI === b.namespaceURI;
  if (!sameTag(live, slot) || liveLine.length !== freshLine.length) return false;
  if (liveLine.some((node, index) => !sameTag(node, freshLine[index]))) return false;
  liveLine.push(container);
  freshLine.push(fragment);
  for (let level = liveLine.length - 1; level >= 0; level -= 1) {
    const liveChild = level === 0 ? live : liveLine[level - 1];
    const freshChild = level === 0 ? slot : freshLine[level - 1];
    if (level < liveLine.length - 1) copyAttributes(freshLine[level], liveLine[level]);
    replaceSiblings(liveChild, freshChild);
  }
  return true;
}

function copyAttributes(from, to) {
  for (const name of to.getAttributeNames()) if (!from.hasAttribute(name)) to.removeAttribute(name);
  for (const { name, value } of from.attributes) if (to.getAttribute(name) !== value) to.setAttribute(name, value);
}

// `liveChild`'s siblings become `freshChild`'s, in the same order around it.
function replaceSiblings(liveChild, freshChild) {
  while (liveChild.previousSibling) liveChild.previousSibling.remove();
  while (liveChild.nextSibling) liveChild.nextSibling.remove();
  const before = [];
  for (let node = freshChild.parentNode.firstChild; node !== freshChild; node = node.nextSibling) before.push(node);
  liveChild.before(...before);
  const after = [];
  for (let node = freshChild.nextSibling; node; node = node.nextSibling) after.push(node);
  liveChild.after(...after);
}
