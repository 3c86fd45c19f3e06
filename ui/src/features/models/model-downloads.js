// The page's one download controller, made on first use from the feature context. The models
// page and the onboarding share it, so its per-model guard sees downloads started from either.
import { createModelClient } from './model-client.js';
import { ModelDownloadController } from './download-controller.js';
import { createRowPainter } from './row-painter.js';

// Keyed on the page's state record: one controller per page, never shared between pages.
const controllers = new WeakMap();

// Session storage outlasts the reload of a lock; a page without it keeps its own copy.
function sessionStore(window) {
  try {
    return window?.sessionStorage ?? null;
  } catch {
    return null;
  }
}

export function controllerFor({ state, bridge, render, document, window, confirmLocal }) {
  let controller = controllers.get(state);
  if (!controller) {
    controller = new ModelDownloadController({
      state,
      client: createModelClient(bridge.invoke),
      render,
      paintRow: createRowPainter({ document, state }),
      confirm: (message) => confirmLocal(message),
      store: sessionStore(window),
    });
    controllers.set(state, controller);
  }
  return controller;
}
