// MarkdownRenderer: the documents' small dialect (level-3 headings, bold heading lines, lists,
// bold, italic) to markup. Text is escaped before any formatting is applied, so document text
// can never become markup.
import { escapeInline } from '../core/escape.js';

const HASH_HEADING = /^#{1,3}\s+(.+)$/;
const BULLET = /^[-*]\s+(.*)$/;
const NUMBERED = /^\d+[.)]\s+(.*)$/;

export function inlineMarkdown(text) {
  return escapeInline(text)
    .replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>')
    .replace(/\*(.+?)\*/g, '<em>$1</em>');
}

function headingText(line) {
  const hashes = HASH_HEADING.exec(line);
  if (hashes) return hashes[1];
  if (line.length > 4 && line.startsWith('**') && line.endsWith('**')) return line.slice(2, -2);
  return null;
}

export function markdownToHtml(markdown) {
  const lines = String(markdown ?? '')
    .replace(/\r\n?/g, '\n')
    .split('\n')
    .map((line) => line.trim());
  const out = [];
  let paragraph = [];
  let list = null;
  const closeParagraph = () => {
    if (paragraph.length) out.push(`<p>${paragraph.map(inlineMarkdown).join('<br>')}</p>`);
    paragraph = [];
  };
  const closeList = () => {
    if (list) {
      const items = list.items.map((item) => `<li>${inlineMarkdown(item)}</li>`).join('');
      out.push(`<${list.tag}>${items}</${list.tag}>`);
    }
    list = null;
  };
  for (const line of lines) {
    if (line === '') {
      closeParagraph();
      closeList();
      continue;
    }
    const heading = headingText(line);
    if (heading !== null) {
      closeParagraph();
      closeList();
      out.push(`<h3>${inlineMarkdown(heading)}</h3>`);
      continue;
    }
    const bullet = BULLET.exec(line);
    const numbered = bullet ? null : NUMBERED.exec(line);
    if (bullet || numbered) {
      closeParagraph();
      const tag = bullet ? 'ul' : 'ol';
      if (!list || list.tag !== tag) {
        closeList();
        list = { tag, items: [] };
      }
      list.items.push((bullet ?? numbered)[1]);
      continue;
    }
    closeList();
    paragraph.push(line);
  }
  closeParagraph();
  closeList();
  return out.join('');
}

export const outputBlocks = markdownToHtml;
