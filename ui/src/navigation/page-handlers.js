// Document-wide handlers of navigation: closing menus, shortcuts, the toast timer, the live
// status region and keyboard handling of tab lists.
import { NAV_TEXTS } from '../texts/navigation-texts.js';
import { closeMenus, openCapture, startNewReport } from './navigation-actions.js';
import { liveStatusText } from './live-status.js';

export const TOAST_MS = 4200;
const MENU_AREAS = '.local-menu-wrap, .recording-menu-wrap, .document-actions-menu, .document-menu-button, .report-template-menu';

function anyMenuOpen(state, document) {
  return state.menuOpen || state.recordingMenuOpen || state.reportMenuOpen || Boolean(document.querySelector('.document-actions-menu:not([hidden])'));
}

function hideMenus(state, document) {
  for (const menu of document.querySelectorAll('.document-actions-menu')) menu.hidden = true;
  for (const button of document.querySelectorAll('.document-menu-button')) button.setAttribute('aria-expanded', 'false');
  closeMenus(state);
}

export function installMenuClosing({ document, hub, state, render }) {
  hub.on('click', (event) => {
    if (event.target?.closest?.(MENU_AREAS) || !anyMenuOpen(state, document)) return;
    hideMenus(state, document);
    render();
  }, { slot: 'menus' });
  // An Escape the dialog or the editor answered never gets here.
  hub.on('keydown', (event) => {
    if (event.key !== 'Escape' || !anyMenuOpen(state, document)) return;
    hideMenus(state, document);
    render();
  }, { capture: true, slot: 'menus' });
}

function typingTarget(element) {
  return Boolean(element && (element.tagName === 'INPUT' || element.tagName === 'TEXTAREA' || element.isContentEditable));
}

export function installShortcuts({ document, hub, state, render, confirmLocal }) {
  hub.on('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || typingTarget(document.activeElement)) return;
    const key = event.key.toLowerCase();
    if (key === 'n' && !event.shiftKey) {
      event.preventDefault();
      state.sidebar = 'recordings';
      openCapture(state);
      state.toast = NAV_TEXTS.newRecordingOpened;
      render();
    } else if (key === 'b' && event.shiftKey) {
      event.preventDefault();
      startNewReport(state, confirmLocal).then((reset) => {
        if (!reset) return;
        state.toast = NAV_TEXTS.newReportOpened;
        render();
      });
    }
  }, { capture: true, slot: 'page' });
}

// The after-render hook that gives each toast text its own full display time.
export function createToastTimer({ state, render, timers = globalThis }) {
  let seen = '';
  let timer = null;
  return function toastHook() {
    const text = state.toast;
    if (!text) {
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
      seen = '';
      return;
    }
    if (text === seen) return;
    seen = text;
    if (timer !== null) timers.clearTimeout(timer);
    timer = timers.setTimeout(() => {
      timer = null;
      if (state.toast === text) {
        state.toast = '';
        render();
      }
    }, TOAST_MS);
  };
}

function randomId() {
  return Math.random().toString(36).slice(2, 10);
}

export function updateLiveStatus(document, state) {
  let region = document.getElementById('tavrino-live-status');
  if (!region) {
    region = document.createElement('div');
    region.id = 'tavrino-live-status';
    region.className = 'visually-hidden';
    region.setAttribute('role', 'status');
    region.setAttribute('aria-live', 'polite');
    region.setAttribute('aria-atomic', 'true');
  }
  if (region !== document.body.lastElementChild) document.body.append(region);
  const text = liveStatusText(state);
  if (text && region.textContent !== text) region.textContent = text;
  for (const menu of document.querySelectorAll('.document-actions-menu')) {
    if (!menu.id) menu.id = `document-actions-${randomId()}`;
    const button = menu.parentElement?.querySelector('.document-menu-button');
    if (button) {
      button.setAttribute('aria-controls', menu.id);
      button.setAttribute('aria-expanded', String(!menu.hidden));
    }
  }
}

// Tab semantics after every render, and arrow-key movement between tabs.
export function decorateTabLists(document) {
  for (const list of document.querySelectorAll('[role="tablist"]')) {
    const tabs = [...list.querySelectorAll('button[data-tab], button[data-sidebar]')];
    const activeIndex = tabs.findIndex((tab) => tab.classList.contains('is-active'));
    tabs.forEach((tab, index) => {
      const active = tab.classList.contains('is-active');
      tab.setAttribute('role', 'tab');
      tab.setAttribute('aria-selected', String(active));
      tab.tabIndex = active || (activeIndex === -1 && index === 0) ? 0 : -1;
      if (tab.dataset.tab) {
        tab.id = `document-tab-${tab.dataset.tab}`;
        tab.setAttribute('aria-controls', 'document-tabpanel');
      }
    });
    const activeDetail = tabs.find((tab) => tab.dataset.tab && tab.classList.contains('is-active'));
    const panel = document.querySelector('[data-document-panel]');
    if (activeDetail && panel) {
      panel.id = 'document-tabpanel';
      panel.setAttribute('role', 'tabpanel');
      panel.tabIndex = 0;
      panel.setAttribute('aria-labelledby', activeDetail.id);
    }
  }
}

const TABS = '[role="tab"], button[data-tab], button[data-sidebar]';

export function installTabKeys({ hub }) {
  hub.on('keydown', (event) => {
    // The tab roles are added after the render's frame; a key pressed before that still finds
    // its tabs by their data attributes.
    const tab = event.target?.closest?.(TABS);
    const list = tab?.closest('[role="tablist"]');
    if (!list || !['ArrowLeft', 'ArrowRight', 'Home', 'End'].includes(event.key)) return;
    const tabs = [...list.querySelectorAll(TABS)];
    const index = tabs.indexOf(tab);
    const next = {
      ArrowLeft: (index - 1 + tabs.length) % tabs.length,
      ArrowRight: (index + 1) % tabs.length,
      Home: 0,
      End: tabs.length - 1,
    }[event.key];
    event.preventDefault();
    tabs[next].focus();
    tabs[next].click();
  }, { capture: true, slot: 'tabs' });
}

// Focus management of a dialog region (the onboarding overlay): focus moves in when it opens,
// stays inside while it is open and goes back when it closes.
export function createDialogFocusHook({ document, hub, selector = '[data-onboarding-dialog]', frames = globalThis }) {
  let remembered = null;
  let open = false;
  const focusable = (dialog) =>
    [...dialog.querySelectorAll('button, input, select, textarea, [tabindex]:not([tabindex="-1"])')].filter((element) => !element.disabled);
  hub.on('keydown', (event) => {
    const dialog = document.querySelector(selector);
    if (!dialog || event.key !== 'Tab') return;
    const items = focusable(dialog);
    if (!items.length) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    } else if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    }
  }, { capture: true, slot: 'dialog' });
  return function dialogFocusHook() {
    const dialog = document.querySelector(selector);
    if (dialog && !open) {
      open = true;
      remembered = document.activeElement;
      frames.requestAnimationFrame(() => focusable(dialog)[0]?.focus());
    } else if (!dialog && open) {
      open = false;
      remembered?.focus?.();
      remembered = null;
    }
  };
}
