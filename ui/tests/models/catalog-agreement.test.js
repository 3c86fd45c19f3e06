// The page offers exactly the back end's models: the back end refuses any other id, repository
// or file, so a difference would make a download button fail.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { MODEL_CATALOG } from '../../src/features/models/catalog.js';

test('page catalog equals the back end catalog, row by row and in order', () => {
  const printer = process.env.TAVRINO_CATALOG_PRINTER;
  assert.ok(printer, 'TAVRINO_CATALOG_PRINTER names the catalog printer program');
  const backEnd = JSON.parse(execFileSync(printer, { encoding: 'utf8' }));
  const page = MODEL_CATALOG.map(({ id, repo, file }) => ({ id, repo, file, extra_files: [] }));
  assert.deepEqual(page, backEnd);
});
