// The render parts: one markup text per region.
import { sidebarMarkup } from './sidebar.js';
import { mainMarkup, toastMarkup } from './main-view.js';
import { processingPopupMarkup } from './processing-popup.js';

export function buildRenderParts(state) {
  return {
    sidebar: sidebarMarkup(state),
    main: mainMarkup(state),
    toast: toastMarkup(state),
    onboarding: '',
    processing: processingPopupMarkup(state),
  };
}
