// Binding runs after every interactive change of the page, but a region that did not change
// keeps its elements: each element gets each handler once, or a toggle would fire twice and
// undo itself. One binder per owner (a feature), so two owners may bind the same selector.
export function createBindOnce(root) {
  const bound = new Map();
  function each(selector, handler, type = 'click') {
    const key = `${type} ${selector}`;
    let done = bound.get(key);
    if (!done) bound.set(key, (done = new WeakSet()));
    for (const element of root.querySelectorAll(selector)) {
      if (done.has(element)) continue;
      done.add(element);
      element.addEventListener(type, (event) => handler(element, event));
    }
  }
  return {
    each,
    action: (name, handler) => each(`[data-action="${name}"]`, handler),
  };
}
