// The render parts: one markup text per region. One builder per renderer: it owns the caches
// of what it drew.
import { SidebarView } from './sidebar.js';
import { mainMarkup, toastMarkup } from './main-view.js';
import { processingPopupMarkup } from './processing-popup.js';

// views: the FeatureRegistry. A feature's view of an extra region takes the place of the
// built-in one.
export function createPartsBuilder(views) {
  const sidebar = new SidebarView(views);
  const region = (name, state, builtin) => {
    const view = views.view(name);
    return view ? view.draw(state) : builtin(state);
  };
  return function buildRenderParts(state) {
    return {
      sidebar: sidebar.markup(state),
      main: mainMarkup(state, views),
      toast: region('toast', state, toastMarkup),
      onboarding: region('onboarding', state, () => ''),
      processing: region('processing', state, processingPopupMarkup),
    };
  };
}
