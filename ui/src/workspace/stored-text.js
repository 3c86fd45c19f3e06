// The workspace document as the back end stores it: compact JSON with every object's keys in
// ascending order of their UTF-8 bytes, otherwise as JSON.stringify writes it. Text in this form
// goes to the store as it is, without the back end reading it into a tree.
//
// A year of sessions is some 160 MB of text, so the writer keeps each list entry's text until
// the entry changes and joins the pieces: a save's work follows the size of the change. An
// entry counts as unchanged while it has the same keys with the same values (identical by ===);
// the page changes an entry's nested values (its segments) only by replacing them whole.

import { memberValues } from './outlined-document.js';

export const CACHED_LISTS = ['recordings', 'reports', 'documentationTemplates', 'reportTemplates'];

function codePointOrder(a, b) {
  const left = [...a];
  const right = [...b];
  for (let i = 0; i < Math.min(left.length, right.length); i += 1) {
    const difference = left[i].codePointAt(0) - right[i].codePointAt(0);
    if (difference !== 0) return difference;
  }
  return left.length - right.length;
}

// UTF-8 byte order is code point order; UTF-16 units agree with it below U+D800.
export function compareKeys(a, b) {
  if (a === b) return 0;
  const shorter = Math.min(a.length, b.length);
  let i = 0;
  while (i < shorter && a.charCodeAt(i) === b.charCodeAt(i)) i += 1;
  if (i === shorter) return a.length - b.length;
  const left = a.charCodeAt(i);
  const right = b.charCodeAt(i);
  if (left < 0xd800 && right < 0xd800) return left - right;
  return codePointOrder(a.slice(i), b.slice(i));
}

function sortedKeys(value) {
  return Object.keys(value).sort(compareKeys);
}

// What JSON.stringify writes for `value` (undefined where it leaves a member out), with sorted
// keys, member by member. `key` is handed to toJSON as JSON.stringify hands it.
function writtenMemberwise(value, key = '') {
  if (value !== null && typeof value === 'object' && typeof value.toJSON === 'function') value = value.toJSON(key);
  if (value === null || typeof value !== 'object') return JSON.stringify(value);
  if (Array.isArray(value)) {
    let text = '[';
    for (let i = 0; i < value.length; i += 1) {
      if (i > 0) text += ',';
      text += writtenMemberwise(value[i], String(i)) ?? 'null';
    }
    return `${text}]`;
  }
  if (value instanceof Number || value instanceof String || value instanceof Boolean) return JSON.stringify(value);
  let text = '{';
  for (const name of sortedKeys(value)) {
    const member = writtenMemberwise(value[name], name);
    if (member === undefined) continue;
    if (text.length > 1) text += ',';
    text += `${JSON.stringify(name)}:${member}`;
  }
  return `${text}}`;
}

// Keys that JavaScript objects list first, in numeric order, whatever order they were added in.
const INDEX_KEY = /^(?:0|[1-9][0-9]*)$/;
const UNORDERABLE = new Error('keys that cannot be put in order');

// For JSON.stringify: objects whose keys are not in order are handed on as copies that are.
// Objects hold index-like keys in their own order, so such an object ends the fast way.
function keysInOrder(key, value) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return value;
  if (value instanceof Number || value instanceof String || value instanceof Boolean) return value;
  const keys = Object.keys(value);
  let ordered = true;
  for (let i = 1; i < keys.length && ordered; i += 1) ordered = compareKeys(keys[i - 1], keys[i]) < 0;
  if (ordered) return value;
  keys.sort(compareKeys);
  if (keys.some((name) => INDEX_KEY.test(name))) throw UNORDERABLE;
  const copy = {};
  for (const name of keys) copy[name] = value[name];
  return copy;
}

// What JSON.stringify writes for `value` (undefined where it leaves a member out), with sorted
// keys. `key` is handed to toJSON as JSON.stringify hands it. The engine's own writer does the
// work where it can: written member by member in script, a year of segments took seconds.
export function storedJson(value, key = '') {
  if (value !== null && typeof value === 'object' && typeof value.toJSON === 'function') return writtenMemberwise(value, key);
  try {
    return JSON.stringify(value, keysInOrder);
  } catch (error) {
    if (error !== UNORDERABLE) throw error;
    return writtenMemberwise(value, key);
  }
}

function isPlainRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value) && typeof value.toJSON !== 'function';
}

// The index just past the JSON value that starts at `at` in `text`, which is valid JSON (it was
// parsed). Strings are skipped with indexOf, so long texts cost little.
function skipValue(text, at) {
  let depth = 0;
  let i = at;
  do {
    const c = text.charCodeAt(i);
    if (c === 0x22) {
      let end = text.indexOf('"', i + 1);
      for (;;) {
        let backslashes = 0;
        while (text.charCodeAt(end - 1 - backslashes) === 0x5c) backslashes += 1;
        if (backslashes % 2 === 0) break;
        end = text.indexOf('"', end + 1);
      }
      i = end + 1;
    } else if (c === 0x7b || c === 0x5b) {
      depth += 1;
      i += 1;
    } else if (c === 0x7d || c === 0x5d) {
      depth -= 1;
      i += 1;
    } else {
      i += 1;
      if (depth === 0) {
        while (i < text.length && !',:]}'.includes(text[i])) i += 1;
      }
    }
  } while (depth > 0);
  return i;
}

// The stored text of `value` cut into the pieces the writer gives for it, each list entry's piece
// paired with the entry: null when the text is not compact with sorted keys at the top level
// (written by another version), which then is simply compared whole.
function splitStoredText(text, value) {
  if (!isPlainRecord(value) || text.charCodeAt(0) !== 0x7b) return null;
  const pieces = [];
  const entries = [];
  let head = '{';
  let first = true;
  let previous = null;
  let i = 1;
  while (text.charCodeAt(i) !== 0x7d) {
    if (!first) {
      if (text.charCodeAt(i) !== 0x2c) return null;
      i += 1;
    }
    const keyEnd = skipValue(text, i);
    const rawKey = text.slice(i, keyEnd);
    const name = JSON.parse(rawKey);
    if (JSON.stringify(name) !== rawKey || (previous !== null && compareKeys(previous, name) >= 0)) return null;
    if (text.charCodeAt(keyEnd) !== 0x3a) return null;
    previous = name;
    i = keyEnd + 1;
    const list = value[name];
    if (CACHED_LISTS.includes(name) && Array.isArray(list) && text.charCodeAt(i) === 0x5b) {
      pieces.push(`${head}${first ? '' : ','}${rawKey}:[`);
      i += 1;
      for (let index = 0; text.charCodeAt(i) !== 0x5d; index += 1) {
        if (index > 0) {
          if (text.charCodeAt(i) !== 0x2c) return null;
          pieces.push(',');
          i += 1;
        }
        const end = skipValue(text, i);
        pieces.push(text.slice(i, end));
        entries.push([list[index], pieces.length - 1, i, end]);
        i = end;
      }
      i += 1;
      head = ']';
    } else {
      const end = skipValue(text, i);
      head += `${first ? '' : ','}${rawKey}:${text.slice(i, end)}`;
      i = end;
    }
    first = false;
  }
  if (i !== text.length - 1) return null;
  pieces.push(`${head}}`);
  return { pieces, entries };
}

// An entry's text that the transport may keep: then it is sent by the transport's number for
// it, and the page lets its own copy go. A year of entries is some 160 MB that would otherwise
// be held twice and written into every save's call.
export class KeptText {
  constructor(text) {
    this.text = text;
    this.number = null;
  }
}

export class StoredTextWriter {
  // entry -> { keys, values, text } as of its last writing; `text` is a KeptText with a keeper.
  #entries = new WeakMap();
  #keeper;
  #released = null;

  // keeper: { keep(text) -> number | null, release(number) }, or null to keep texts here.
  constructor(keeper = null) {
    this.#keeper = keeper;
    // A kept text goes when no entry and no stored piece refers to it any more.
    if (keeper !== null) this.#released = new FinalizationRegistry((number) => keeper.release(number));
  }

  #entryText(entry, index) {
    if (!isPlainRecord(entry)) return storedJson(entry, String(index)) ?? 'null';
    const keys = Object.keys(entry);
    const values = memberValues(entry, keys);
    const known = this.#entries.get(entry);
    if (known && known.keys.length === keys.length && keys.every((key, at) => key === known.keys[at] && values[at] === known.values[at])) {
      return known.text;
    }
    const text = this.#keeper === null ? storedJson(entry) : this.#kept(new KeptText(storedJson(entry)));
    this.#entries.set(entry, { keys, values, text });
    return text;
  }

  // Hands the text to the keeper, unless it has it already; a keeper that cannot leaves it here.
  #kept(piece) {
    if (piece.number === null) this.#bind(piece, this.#keeper.keep(piece.text));
    return piece;
  }

  // The piece is sent by `number` from now on, when the keeper gave one.
  #bind(piece, number) {
    if (typeof number !== 'number') return;
    piece.number = number;
    piece.text = null;
    this.#released.register(piece, number);
  }

  // The stored text of `pieces`; null when a piece's text is kept by the transport alone.
  join(pieces) {
    let text = '';
    for (const piece of pieces) {
      if (typeof piece === 'string') text += piece;
      else if (piece.text !== null) text += piece.text;
      else return null;
    }
    return text;
  }

  // What goes to the transport for `pieces`: their text, or with a keeper their parts.
  sendable(pieces) {
    if (this.#keeper === null) return pieces.join('');
    return pieces.map((piece) => (typeof piece === 'string' ? piece : (piece.number ?? piece.text)));
  }

  // Takes `text`, the stored text that `value` was just parsed from (before anything changed
  // it), as the entries' texts; answers its pieces, or null when it is not in the stored form.
  // `kept` names `text` as the keeper holds it: the entries' texts are then taken from there
  // by position, and the page keeps no copy of its own.
  adopt(text, value, kept = null) {
    let split = null;
    try {
      split = splitStoredText(text, value);
    } catch {
      split = null;
    }
    const fromKept = this.#keeper !== null && kept !== null && split !== null ? this.#keptParts(kept, split.entries) : null;
    if (this.#keeper !== null && kept !== null) this.#keeper.release(kept.number);
    if (split === null) return null;
    split.entries.forEach(([entry, at], index) => {
      if (!isPlainRecord(entry)) return;
      if (this.#keeper !== null) {
        // Handed to the keeper later, in the slices of warm(), when it did not come kept.
        const piece = new KeptText(split.pieces[at]);
        this.#bind(piece, fromKept?.[index]);
        split.pieces[at] = piece;
      }
      const keys = Object.keys(entry);
      this.#entries.set(entry, { keys, values: keys.map((key) => entry[key]), text: split.pieces[at] });
    });
    return split.pieces;
  }

  // Takes the texts the keeper holds for the entries of `document` as they are stored:
  // `entries` is [[list key, [number, ...]], ...], a number for each entry in its list's order.
  // Numbers that name no entry of a list the writer keeps go again.
  adoptKept(document, entries) {
    for (const [name, numbers] of entries) {
      const list = this.#keeper !== null && CACHED_LISTS.includes(name) && isPlainRecord(document) ? document[name] : null;
      numbers.forEach((number, index) => {
        const entry = Array.isArray(list) ? list[index] : undefined;
        if (!isPlainRecord(entry)) {
          this.#keeper?.release(number);
          return;
        }
        const piece = new KeptText(null);
        this.#bind(piece, number);
        const keys = Object.keys(entry);
        this.#entries.set(entry, { keys, values: memberValues(entry, keys), text: piece });
      });
    }
  }

  // The keeper's numbers for the entries' parts of the kept text, in the entries' order.
  #keptParts(kept, entries) {
    const ranges = [];
    for (const [, , start, end] of entries) ranges.push(start, end);
    const numbers = this.#keeper.parts(kept, ranges);
    if (!Array.isArray(numbers)) return null;
    // Parts of entries that are no records are not used: they go again at once.
    entries.forEach(([entry], index) => {
      if (!isPlainRecord(entry) && typeof numbers[index] === 'number') this.#keeper.release(numbers[index]);
    });
    return numbers;
  }

  // The stored text of `document` in pieces whose join is the whole text. An unchanged entry
  // gives the very string it gave before, so pieces compare by identity in constant time.
  pieces(document) {
    if (!isPlainRecord(document)) return [storedJson(document) ?? 'null'];
    const pieces = [];
    // The text since the last piece; members are separated by commas.
    let head = '{';
    let first = true;
    for (const name of sortedKeys(document)) {
      const value = document[name];
      if (CACHED_LISTS.includes(name) && Array.isArray(value)) {
        pieces.push(`${head}${first ? '' : ','}${JSON.stringify(name)}:[`);
        value.forEach((entry, index) => {
          if (index > 0) pieces.push(',');
          pieces.push(this.#entryText(entry, index));
        });
        head = ']';
      } else {
        const member = storedJson(value, name);
        if (member === undefined) continue;
        head += `${first ? '' : ','}${JSON.stringify(name)}:${member}`;
      }
      first = false;
    }
    pieces.push(`${head}}`);
    return pieces;
  }

  // Writes the entries of `document` not yet written, and hands their texts to the keeper,
  // until performance.now() passes `until`; answers whether all are done.
  warm(document, until) {
    if (!isPlainRecord(document)) return true;
    for (const name of CACHED_LISTS) {
      const list = document[name];
      if (!Array.isArray(list)) continue;
      for (let index = 0; index < list.length; index += 1) {
        if (performance.now() > until) return false;
        const piece = this.#entryText(list[index], index);
        if (piece instanceof KeptText) this.#kept(piece);
      }
    }
    return true;
  }

  // Whether the writer hands entry texts to a keeper, so that loaded texts want warming.
  get keeps() {
    return this.#keeper !== null;
  }

  text(document) {
    return this.join(this.pieces(document));
  }
}

// Whether two results of pieces() give the same text, without joining them.
export function samePieces(a, b) {
  if (a === null || b === null || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}
