import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { CONTENT_SECURITY_POLICY } from '../e2e/harness/content-security-policy.js';

// The browser tests serve the page with the program's own policy: the C++ text, its string
// pieces joined, must be the harness's.
test('the page harness serves the content security policy the program sends', async () => {
  const source = await readFile(new URL('../../../src/lib/run.cpp', import.meta.url), 'utf8');
  const body = source.match(/std::string content_security_policy\(\) \{([^]*?)\n\}/)?.[1];
  assert.ok(body, 'content_security_policy() found in src/lib/run.cpp');
  const code = body.replace(/^\s*\/\/.*$/gm, '');
  const pieces = [...code.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((match) => match[1]);
  assert.equal(pieces.join(''), CONTENT_SECURITY_POLICY);
});
