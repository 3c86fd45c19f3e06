// A loaded workspace from the bridge's outline: the document with its list entries' long
// members (transcripts, segments, documentations) left in the bridge until the page first reads
// them. A year of sessions is some 160 MB of text; making all of it page strings and parsing it
// kept the first screen waiting for seconds and the page's memory at many times the document,
// while a screen shows the long texts of one entry at a time.
//
// The outline is [document, [[list key, [entry number, ...]], ...], [list, index, key, number,
// ...]] (written by the bridge): the document with each long member at 0, the numbers under
// which the bridge keeps each list entry's stored text, and for each long member the number of
// its kept text.

const LOST_TEXT = 'Ein Teil des Arbeitsbereichs konnte nicht gelesen werden.';

// Entries that have members still in the bridge: their long members are accessors.
const outlinedEntries = new WeakSet();
// A long member's kept text goes with its entry.
const released = new FinalizationRegistry(({ keeper, number }) => keeper.release(number));

// The values of `entry`'s `keys` for telling whether it changed: a member not read from the
// bridge yet counts as the accessor it is, so that the comparison does not read it.
export function memberValues(entry, keys) {
  if (!outlinedEntries.has(entry)) return keys.map((key) => entry[key]);
  return keys.map((key) => {
    const member = Object.getOwnPropertyDescriptor(entry, key);
    return member === undefined ? undefined : (member.get ?? member.value);
  });
}

// The member `key` of `entry` read from the bridge's text `number` when first asked for. The
// accessor stays until the member is set, so the entry counts as unchanged while it is only
// read.
function defineKeptMember(entry, key, number, keeper) {
  let read = false;
  let value;
  Object.defineProperty(entry, key, {
    configurable: true,
    enumerable: true,
    get() {
      if (!read) {
        const text = keeper.text(number);
        // Never an undefined member: the entry would be stored without it.
        if (typeof text !== 'string') throw new Error(LOST_TEXT);
        value = JSON.parse(text);
        read = true;
      }
      return value;
    },
    set(next) {
      Object.defineProperty(this, key, { configurable: true, enumerable: true, writable: true, value: next });
    },
  });
}

// { value, entries: [[list key, [number, ...]], ...] } of `outlineText`: the document, and the
// numbers of the entries' stored texts for each of its lists (the saver's to bind or let go).
export function outlinedDocument(outlineText, keeper) {
  const [value, lists, long] = JSON.parse(outlineText);
  // A key given twice leaves the document its last value: only that list's entries are in it.
  const live = lists.map(
    ([key, numbers], ordinal) =>
      lists.findLastIndex(([other]) => other === key) === ordinal &&
      Array.isArray(value?.[key]) &&
      value[key].length === numbers.length,
  );
  for (let i = 0; i < long.length; i += 4) {
    const [ordinal, index, key, number] = long.slice(i, i + 4);
    if (!live[ordinal]) {
      keeper.release(number);
      continue;
    }
    const entry = value[lists[ordinal][0]][index];
    defineKeptMember(entry, key, number, keeper);
    outlinedEntries.add(entry);
    released.register(entry, { keeper, number });
  }
  const entries = [];
  lists.forEach(([key, numbers], ordinal) => {
    if (live[ordinal]) entries.push([key, numbers]);
    else for (const number of numbers) keeper.release(number);
  });
  return { value, entries };
}

// Lets go of the entries' numbers of outlinedDocument(), when the document is not taken.
export function releaseEntries(entries, keeper) {
  for (const [, numbers] of entries) for (const number of numbers) keeper.release(number);
}
