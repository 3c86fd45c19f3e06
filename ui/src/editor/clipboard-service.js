// ClipboardService: copies documents as plain text and strips formatting from selections copied
// out of documents.
import { markdownToHtml } from '../errors/markdown.js';
import { EDITOR_TEXTS } from '../texts/editor-texts.js';

export const COPY_NOTICE_MS = 2400;
const DOCUMENT_AREAS = '.document-content, .report-document';

export function plainTextOfNode(document, node) {
  const holder = document.createElement('div');
  holder.append(node);
  for (const lineBreak of holder.querySelectorAll('br')) lineBreak.replaceWith('\n');
  for (const block of holder.querySelectorAll('p, h3, li')) block.append('\n');
  return holder.textContent.replace(/\n{3,}/g, '\n\n').trim();
}

export function plainTextOfMarkup(document, markup) {
  const template = document.createElement('template');
  template.innerHTML = markup;
  return plainTextOfNode(document, template.content);
}

export function createClipboardService({ document, navigator = globalThis.navigator, timers = globalThis }) {
  let payload = null;
  let noticeTimer = null;

  // A copy that failed is drawn as a failure, never like one that worked.
  function notice(text, { failure = false } = {}) {
    let element = document.getElementById('copy-feedback-toast');
    if (!element) {
      element = document.createElement('div');
      element.id = 'copy-feedback-toast';
      element.className = 'app-toast copy-feedback';
      element.setAttribute('aria-live', 'polite');
      document.body.append(element);
    }
    element.classList.toggle('is-failure', failure);
    element.setAttribute('role', failure ? 'alert' : 'status');
    element.dataset.toastKind = failure ? 'failure' : 'notice';
    element.textContent = text;
    element.hidden = false;
    if (noticeTimer !== null) timers.clearTimeout(noticeTimer);
    noticeTimer = timers.setTimeout(() => {
      element.hidden = true;
      noticeTimer = null;
    }, COPY_NOTICE_MS);
  }

  function copyWithCommand(text) {
    const selection = document.getSelection();
    const saved = selection && selection.rangeCount ? selection.getRangeAt(0).cloneRange() : null;
    const holder = document.createElement('div');
    holder.contentEditable = 'true';
    holder.textContent = text;
    holder.setAttribute('aria-hidden', 'true');
    holder.style.cssText = 'position:fixed;left:-9999px;top:0;width:1px;height:1px;overflow:hidden;';
    document.body.append(holder);
    payload = { text };
    try {
      const range = document.createRange();
      range.selectNodeContents(holder);
      selection?.removeAllRanges();
      selection?.addRange(range);
      return document.execCommand('copy');
    } catch {
      return false;
    } finally {
      payload = null;
      holder.remove();
      selection?.removeAllRanges();
      if (saved) selection?.addRange(saved);
    }
  }

  async function copyWithClipboardApi(text) {
    const clipboard = navigator?.clipboard;
    if (clipboard?.write && typeof globalThis.ClipboardItem === 'function') {
      const blob = new Blob([text], { type: 'text/plain' });
      await clipboard.write([new globalThis.ClipboardItem({ 'text/plain': blob })]);
    } else if (clipboard?.writeText) {
      await clipboard.writeText(text);
    } else {
      throw new Error(EDITOR_TEXTS.clipboardMissing);
    }
  }

  async function copyText(markdown) {
    const text = plainTextOfMarkup(document, markdownToHtml(markdown));
    try {
      if (!copyWithCommand(text)) await copyWithClipboardApi(text);
      notice(EDITOR_TEXTS.copied);
      return true;
    } catch {
      notice(EDITOR_TEXTS.copyFailed, { failure: true });
      return false;
    }
  }

  function onCopy(event) {
    if (payload) {
      event.clipboardData.setData('text/plain', payload.text);
      if (payload.html) event.clipboardData.setData('text/html', payload.html);
      event.preventDefault();
      return;
    }
    const selection = document.getSelection();
    if (!selection || selection.isCollapsed || !selection.rangeCount) return;
    const range = selection.getRangeAt(0);
    const ancestor = range.commonAncestorContainer;
    const element = ancestor.nodeType === 1 ? ancestor : ancestor.parentElement;
    if (!element?.closest(DOCUMENT_AREAS)) return;
    const text = plainTextOfNode(document, range.cloneContents());
    if (!text) return;
    event.clipboardData.setData('text/plain', text);
    event.preventDefault();
  }

  document.addEventListener('copy', onCopy, true);
  return { copyText, notice };
}
