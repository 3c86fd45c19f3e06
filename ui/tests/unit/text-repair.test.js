import { test } from 'node:test';
import assert from 'node:assert/strict';
import { repairTemplates, repairText } from '../../src/errors/text-repair.js';

const CASES = [
  ['a once mis-decoded umlaut', 'GesprÃ¤ch', 'Gespräch'],
  ['ü', 'Ã¼ber', 'über'],
  ['a twice mis-decoded umlaut takes two rounds', 'GesprÃƒÂ¤ch', 'Gespräch'],
  ['typographic quotes and dashes', 'â€žZitatâ€œ â€“ Ende', '„Zitat“ – Ende'],
  ['ß', 'GrÃ¼ÃŸe', 'Grüße'],
  ['a genuine Å followed by a letter stays', 'Åsa', 'Åsa'],
  ['a lone replacement character stays', 'a\ufffdb', 'a\ufffdb'],
  ['a line break is no following character', 'Ã\nx', 'Ã\nx'],
  ['correct text stays', 'Grüße, Änderung', 'Grüße, Änderung'],
];

for (const [name, input, expected] of CASES) {
  test(`repair: ${name}`, () => assert.equal(repairText(input), expected));
}

test('non-texts are returned unchanged', () => {
  assert.equal(repairText(5), 5);
  assert.equal(repairText(null), null);
});

test('repairTemplates copies only the templates that needed repair', () => {
  const good = { id: 1, name: 'Erstgespräch', prompt: 'ok' };
  const bad = { id: 2, name: 'GesprÃ¤ch', description: 'BeschwerdeÃ¼', prompt: 'x', extra: true };
  const list = [good, bad, 'kein Objekt', null];
  const { templates, changed } = repairTemplates(list);
  assert.equal(changed, true);
  assert.equal(templates[0], good);
  assert.notEqual(templates[1], bad);
  assert.deepEqual(templates[1], { id: 2, name: 'Gespräch', description: 'Beschwerdeü', prompt: 'x', extra: true });
  assert.equal(bad.name, 'GesprÃ¤ch');
  assert.deepEqual(templates.slice(2), ['kein Objekt', null]);
  assert.deepEqual(repairTemplates([good]), { templates: [good], changed: false });
});
