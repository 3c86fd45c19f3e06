// The selected recording: header, the summary and transcript tabs and their documents.
import { selectedRecording } from '../../core/app-state.js';
import { detailViewMarkup } from './detail-view.js';

export default {
  name: 'recording-detail',
  views: [{ region: 'main', name: 'recording', draw: (state) => detailViewMarkup(state, selectedRecording(state)) }],
};
