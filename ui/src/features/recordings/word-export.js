// WordExporter: a documentation or a report as a Word-readable page in the Downloads folder.
import { FAILURE } from '../../core/notice.js';
import { friendlyError } from '../../errors/friendly-error.js';
import { markdownToHtml } from '../../errors/markdown.js';
import { EXPORT_TEXTS } from '../../texts/recording-texts.js';

const WORD_STYLE =
  "body{font-family:'Aptos','Segoe UI',Arial,sans-serif;font-size:11pt;line-height:1.55;color:#1f2937;" +
  'max-width:17cm;margin:2.2cm auto}' +
  'h3{font-size:13pt;margin:22pt 0 8pt;color:#172554}' +
  'p{margin:0 0 10pt}' +
  'ul{margin:0 0 12pt;padding-left:20pt}' +
  'li{margin:4pt 0}' +
  'strong{font-weight:700;color:#111827}';

// A file name holds at most 255 bytes (UTF-8) on the desktops' file systems.
export const FILE_NAME_MAX_BYTES = 255;

const utf8Length = (text) => new TextEncoder().encode(text).length;

// The longest start of `text` within `limit` bytes that splits no character.
function wholeCharacters(text, limit) {
  let kept = '';
  let bytes = 0;
  for (const character of text) {
    bytes += utf8Length(character);
    if (bytes > limit) break;
    kept += character;
  }
  return kept;
}

// Characters a file name may not hold on any desktop become hyphens; a title longer than a name
// can be loses its end, so that the suffix still names the file's type.
export function exportFileName(title, suffix = '.doc') {
  const stem = String(title ?? '').replace(/[\\/:*?"<>|]/g, '-');
  return `${wholeCharacters(stem, FILE_NAME_MAX_BYTES - utf8Length(suffix))}${suffix}`;
}

export function wordDocument(text) {
  const head = `<head><meta charset="utf-8"><style>${WORD_STYLE}</style></head>`;
  return `<!doctype html><html>${head}<body>${markdownToHtml(text ?? '')}</body></html>`;
}

const lastComponent = (path) => String(path ?? '').split(/[\\/]/).pop();

// exportWord(title, text) answers true when the file was saved.
export function createWordExporter({ invoke, confirmLocal, notify }) {
  return async function exportWord(title, text) {
    const confirmed = await confirmLocal(EXPORT_TEXTS.confirm, {
      confirmLabel: EXPORT_TEXTS.confirmLabel,
      confirmClass: 'primary-button',
    });
    if (!confirmed) return false;
    try {
      const filename = exportFileName(title);
      const path = await invoke('save_export', { filename, content: wordDocument(text), confirmed: true });
      notify(EXPORT_TEXTS.saved + lastComponent(path));
      return true;
    } catch (error) {
      notify(EXPORT_TEXTS.failed + friendlyError(error), FAILURE);
      return false;
    }
  };
}
