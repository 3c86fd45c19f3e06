// Builds the page into the fixed asset names that the program compiles in.
//   node build.mjs [OUT_DIR]   (default: dist)
import { build } from 'esbuild';
import { cp, mkdir, rm } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] ?? join(here, 'dist'));

await rm(out, { recursive: true, force: true });
await mkdir(join(out, 'assets'), { recursive: true });
const common = { bundle: true, minify: true, legalComments: 'none', logLevel: 'warning' };
await build({
  ...common,
  entryPoints: [join(here, 'src/main.js')],
  outfile: join(out, 'assets/index-nF7DRp82.js'),
  format: 'esm',
  target: ['es2022'],
});
await build({
  ...common,
  entryPoints: [join(here, 'src/styles/index.css')],
  outfile: join(out, 'assets/index-4iZLkYNz.css'),
});
await cp(join(here, 'index.html'), join(out, 'index.html'));
await cp(join(here, 'public'), out, { recursive: true });
