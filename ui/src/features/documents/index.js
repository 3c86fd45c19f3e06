// The copy buttons of the documents: summary and transcript of the selected recording, and
// the selected report.
import { selectedRecording, selectedReport } from '../../core/app-state.js';

const SOURCES = [
  ['summary', (state) => selectedRecording(state)?.summary],
  ['transcript', (state) => selectedRecording(state)?.transcript],
  ['report', (state) => selectedReport(state)?.content],
];

export default {
  name: 'documents',
  binders: [
    ({ action, state, clipboard }) => {
      for (const [name, text] of SOURCES) action(`copy-${name}`, () => clipboard.copyText(text(state) ?? ''));
    },
  ],
};
