// Text changes of the markdown toolbar, on a value and a selection range. Pure, so the editor
// and the tests share them.

const PLACEHOLDER = 'Text';
const LINE_MARK = /^(?:#{1,3}\s+|-\s+)/;

export function toggleWrap(value, start, end, marker) {
  const selected = value.slice(start, end) || PLACEHOLDER;
  const size = marker.length;
  if (selected.length > 2 * size && selected.startsWith(marker) && selected.endsWith(marker)) {
    const inner = selected.slice(size, -size);
    return { value: value.slice(0, start) + inner + value.slice(end), start, end: start + inner.length };
  }
  if (
    start >= size &&
    end !== start &&
    value.slice(start - size, start) === marker &&
    value.slice(end, end + size) === marker
  ) {
    const from = start - size;
    return { value: value.slice(0, from) + selected + value.slice(end + size), start: from, end: from + selected.length };
  }
  const inserted = marker + selected + marker;
  return { value: value.slice(0, start) + inserted + value.slice(end), start, end: start + inserted.length };
}

export function toggleLinePrefix(value, start, prefix) {
  // lastIndexOf takes a negative start as 0 and would find a line feed at 0 for the caret
  // before it: the first line starts at 0, always.
  const lineStart = start > 0 ? value.lastIndexOf('\n', start - 1) + 1 : 0;
  const newline = value.indexOf('\n', start);
  const lineEnd = newline === -1 ? value.length : newline;
  const line = value.slice(lineStart, lineEnd);
  const stripped = line.replace(LINE_MARK, '');
  const next = line.startsWith(prefix) ? stripped : prefix + stripped;
  return {
    value: value.slice(0, lineStart) + next + value.slice(lineEnd),
    start: lineStart,
    end: lineStart + next.length,
  };
}
