import { test } from 'node:test';
import assert from 'node:assert/strict';
import { escapeHtml } from '../../src/core/escape.js';
import { markdownToHtml } from '../../src/errors/markdown.js';

test('the escaper writes all five characters as entities and nothing else', () => {
  assert.equal(escapeHtml(`<a href="x" title='y'>&amp;</a>`), '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;');
  assert.equal(escapeHtml('Grüße – ok'), 'Grüße – ok');
  assert.equal(escapeHtml(null), '');
  assert.equal(escapeHtml(42), '42');
});

const MARKDOWN_CASES = [
  ['two number signs make a heading', '## Titel', '<h3>Titel</h3>'],
  ['a bold line makes a heading', '**Titel**', '<h3>Titel</h3>'],
  ['four number signs stay paragraph text', '#### Titel', '<p>#### Titel</p>'],
  ['a line framed by bold marks is a heading with inner bold', '**a** und **b**', '<h3>a<strong> und </strong>b</h3>'],
  ['a bullet then a numbered line give two lists', '- eins\n1. zwei', '<ul><li>eins</li></ul><ol><li>zwei</li></ol>'],
  ['numbered lines with a closing parenthesis', '1) a\n2) b', '<ol><li>a</li><li>b</li></ol>'],
  ['paragraph lines join with line breaks', 'a\r\nb\rc', '<p>a<br>b<br>c</p>'],
  ['an empty line ends paragraph and list', 'a\n\n- x\n\nb', '<p>a</p><ul><li>x</li></ul><p>b</p>'],
  ['a text line after a list closes it', '- x\ntext', '<ul><li>x</li></ul><p>text</p>'],
  ['bold and italic inline', 'ein **fettes** und *kursives* Wort', '<p>ein <strong>fettes</strong> und <em>kursives</em> Wort</p>'],
  ['lines are trimmed', '   - x   ', '<ul><li>x</li></ul>'],
  ['a missing text is empty', undefined, ''],
  ['a script tag is text, never markup', '<script>alert(1)</script>', '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>'],
  ['markup inside bold is escaped before formatting', '**<img src=x onerror=alert(1)>** & co', '<p><strong>&lt;img src=x onerror=alert(1)&gt;</strong> &amp; co</p>'],
  ['ampersands are escaped once', 'A & B', '<p>A &amp; B</p>'],
];

for (const [name, input, expected] of MARKDOWN_CASES) {
  test(`markdown: ${name}`, () => assert.equal(markdownToHtml(input), expected));
}
