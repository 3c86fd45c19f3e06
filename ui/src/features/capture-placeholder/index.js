// Stands for the capture view until the recording feature takes its place.
import { escapeHtml } from '../../core/escape.js';
import { NAV_TEXTS } from '../../texts/navigation-texts.js';

export default {
  name: 'capture-placeholder',
  views: [
    {
      region: 'main',
      name: 'capture',
      draw: () => `<section class="capture-view" data-capture-view><h1>${escapeHtml(NAV_TEXTS.newRecording)}</h1></section>`,
    },
  ],
};
