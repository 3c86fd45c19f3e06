// Repairs umlauts and typographic characters that were once decoded with the wrong character
// set (UTF-8 bytes read as Windows-1252), at most three layers deep.

// Windows-1252 characters of the bytes 0x80..0x9F; the five undefined bytes are absent.
const CP1252_HIGH = {
  0x20ac: 0x80, 0x201a: 0x82, 0x0192: 0x83, 0x201e: 0x84, 0x2026: 0x85, 0x2020: 0x86,
  0x2021: 0x87, 0x02c6: 0x88, 0x2030: 0x89, 0x0160: 0x8a, 0x2039: 0x8b, 0x0152: 0x8c,
  0x017d: 0x8e, 0x2018: 0x91, 0x2019: 0x92, 0x201c: 0x93, 0x201d: 0x94, 0x2022: 0x95,
  0x2013: 0x96, 0x2014: 0x97, 0x02dc: 0x98, 0x2122: 0x99, 0x0161: 0x9a, 0x203a: 0x9b,
  0x0153: 0x9c, 0x017e: 0x9e, 0x0178: 0x9f,
};

const SUSPICIOUS = new Set(['\u00c3', '\u00c2', '\u00e2', '\u00c6', '\u00c5', '\u00cb', '\u00ef', '\ufffd']);
const RUN = /(?:[\u00c3\u00c2\u00c6\u00c5\u00cb][^\r\n]|[\u00e2\u00ef][^\r\n]{2}|\ufffd)+/g;
const MAX_ROUNDS = 3;
const decoder = new TextDecoder('utf-8');

function countSuspicious(text) {
  let count = 0;
  for (const character of text) if (SUSPICIOUS.has(character)) count += 1;
  return count;
}

function toBytes(text) {
  const bytes = new Uint8Array(text.length);
  for (let index = 0; index < text.length; index += 1) {
    const code = text.charCodeAt(index);
    bytes[index] = CP1252_HIGH[code] ?? code & 0xff;
  }
  return bytes;
}

function repairRun(run) {
  let current = run;
  for (let round = 0; round < MAX_ROUNDS; round += 1) {
    const decoded = decoder.decode(toBytes(current));
    if (decoded.includes('\ufffd') || countSuspicious(decoded) >= countSuspicious(current)) break;
    current = decoded;
  }
  return current;
}

export function repairText(text) {
  if (typeof text !== 'string') return text;
  return text.replace(RUN, repairRun);
}

const REPAIRED_FIELDS = ['name', 'description', 'prompt'];

export function repairTemplates(list) {
  if (!Array.isArray(list)) return { templates: list, changed: false };
  let changed = false;
  const templates = list.map((template) => {
    if (template === null || typeof template !== 'object' || Array.isArray(template)) return template;
    const fixes = {};
    for (const field of REPAIRED_FIELDS) {
      const repaired = repairText(template[field]);
      if (repaired !== template[field]) fixes[field] = repaired;
    }
    if (Object.keys(fixes).length === 0) return template;
    changed = true;
    return { ...template, ...fixes };
  });
  return { templates, changed };
}
