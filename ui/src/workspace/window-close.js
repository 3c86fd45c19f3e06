// Closing the window: the program asks the page before the window goes, and waits a bounded
// time for its answer. The page stores what is pending and open, as the lock does (open
// edits, the editor's draft, the last changes of the debounce), and then answers whether it is
// stored. When it is not, the window stays open once and the notice says why; closing it again
// stores once more and ends the program whatever the outcome.
import { friendlyError } from '../errors/friendly-error.js';
import { showFailure } from '../core/notice.js';
import { WORKSPACE_TEXTS } from '../texts/workspace-texts.js';
import { HeldRecordingNotStored } from './held-recordings.js';

export const CLOSE_REQUEST_EVENT = 'window-close-requested';
export const CLOSE_ANSWER_COMMAND = 'plugin:window|close';

// storeOpenWork(): promise that settles when what is open is stored, rejecting with the cause.
export function answerCloseRequests({ bridge, state, storeOpenWork, render }) {
  let answering = false;
  const handle = async () => {
    if (answering) return;
    answering = true;
    let stored = true;
    try {
      await storeOpenWork();
    } catch (error) {
      stored = false;
      const notice =
        error instanceof HeldRecordingNotStored
          ? WORKSPACE_TEXTS.closeKeepsRecording(error.detail)
          : WORKSPACE_TEXTS.closeNotStored(friendlyError(error));
      showFailure(state, notice);
      render();
    }
    try {
      await bridge.invoke(CLOSE_ANSWER_COMMAND, { stored });
    } catch {
      // A program that no longer waits closes on its own bound.
    } finally {
      answering = false;
    }
  };
  Promise.resolve()
    .then(() => bridge.listen(CLOSE_REQUEST_EVENT, handle))
    .catch(() => {});
  return handle;
}
