// ConfirmationDialog: the one modal question before destructive or consent-bound actions.
import { NAV_TEXTS } from '../texts/navigation-texts.js';

const DIALOG_ID = 'tavrino-confirmation';

// Whether a question is open: what it asks about is on screen behind it and must stay there.
export function questionOpen(document) {
  return document.getElementById(DIALOG_ID) !== null;
}

// The dialog is modal: while it is open it answers every key first (hub slot 'dialog') and
// lets none through, so Escape closes the dialog and nothing behind it (an open edit keeps its
// draft), and no shortcut acts on the page under it.
export function createConfirmationDialog(document, hub) {
  let closeOpen = null;
  let keyHandler = null;
  hub.on(
    'keydown',
    (event) => {
      if (!keyHandler) return;
      keyHandler(event);
      event.stopImmediatePropagation();
    },
    { capture: true, slot: 'dialog' },
  );

  return function confirmLocal(message, options = {}) {
    const {
      kicker = NAV_TEXTS.confirm.kicker,
      title = NAV_TEXTS.confirm.title,
      confirmLabel = NAV_TEXTS.confirm.confirmLabel,
      confirmClass = 'danger-button',
      cancelLabel = NAV_TEXTS.confirm.cancelLabel,
    } = options;
    // A dialog replaced by a newer one answers false to its caller.
    closeOpen?.(false, false);
    document.getElementById(DIALOG_ID)?.remove();
    const returnFocus = document.activeElement;

    const overlay = document.createElement('div');
    overlay.id = DIALOG_ID;
    overlay.className = 'confirmation-overlay';
    const dialog = document.createElement('section');
    dialog.className = 'confirmation-dialog';
    dialog.setAttribute('role', 'alertdialog');
    dialog.setAttribute('aria-modal', 'true');
    dialog.setAttribute('aria-labelledby', 'tavrino-confirmation-title');
    dialog.setAttribute('aria-describedby', 'tavrino-confirmation-message');
    const kickerElement = document.createElement('p');
    kickerElement.className = 'section-kicker';
    kickerElement.textContent = kicker;
    const heading = document.createElement('h2');
    heading.id = 'tavrino-confirmation-title';
    heading.textContent = title;
    const text = document.createElement('p');
    text.id = 'tavrino-confirmation-message';
    text.textContent = message;
    const buttons = document.createElement('div');
    buttons.className = 'confirmation-buttons';
    const cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.className = 'quiet-button';
    cancel.dataset.confirmation = 'cancel';
    cancel.textContent = cancelLabel;
    const confirm = document.createElement('button');
    confirm.type = 'button';
    confirm.className = confirmClass;
    confirm.dataset.confirmation = 'confirm';
    confirm.textContent = confirmLabel;
    buttons.append(cancel, confirm);
    dialog.append(kickerElement, heading, text, buttons);
    overlay.append(dialog);

    return new Promise((resolve) => {
      const onKey = (event) => {
        if (event.key === 'Escape') {
          event.preventDefault();
          close(false);
        } else if (event.key === 'Tab') {
          if (!event.shiftKey && document.activeElement === confirm) {
            event.preventDefault();
            cancel.focus();
          } else if (event.shiftKey && document.activeElement === cancel) {
            event.preventDefault();
            confirm.focus();
          }
        }
      };
      function close(answer, restoreFocus = true) {
        if (keyHandler === onKey) keyHandler = null;
        overlay.remove();
        if (closeOpen === close) closeOpen = null;
        if (restoreFocus) returnFocus?.focus?.();
        resolve(answer);
      }
      closeOpen = close;
      cancel.addEventListener('click', () => close(false));
      confirm.addEventListener('click', () => close(true));
      document.body.append(overlay);
      keyHandler = onKey;
      cancel.focus();
    });
  };
}
