// Builds the page into a temporary folder and serves it on loopback.
import { execFile } from 'node:child_process';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { CONTENT_SECURITY_POLICY } from './content-security-policy.js';

const uiFolder = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
};

export async function buildPage(outFolder) {
  await promisify(execFile)(process.execPath, [join(uiFolder, 'build.mjs'), outFolder]);
}

async function readBody(request) {
  const chunks = [];
  for await (const chunk of request) chunks.push(chunk);
  return Buffer.concat(chunks);
}

// A call as the page's transport posts it (tavrino-page.js): length-prefixed parts, the JSON
// envelope first, then key and bytes of each byte argument. Byte arguments become Buffers.
function readCall(body) {
  const parts = [];
  for (let at = 0; at < body.length; ) {
    const length = body.readUInt32LE(at);
    parts.push(body.subarray(at + 4, at + 4 + length));
    at += 4 + length;
  }
  const { cmd, args } = JSON.parse(parts[0].toString('utf8'));
  for (let i = 1; i + 1 < parts.length; i += 2) args[parts[i].toString('utf8')] = parts[i + 1];
  return { cmd, args };
}

// Commands whose value is bytes: their answer goes to the page as bytes, as in the shell.
const BYTES_ANSWERS = new Set(['read_capturon']);
const BYTES_ANSWER_HEAD = '{"ok":[';

function bytesOfAnswer(text) {
  const list = text.slice(BYTES_ANSWER_HEAD.length, text.lastIndexOf(']'));
  return list === '' ? Buffer.alloc(0) : Buffer.from(list.split(',').map(Number));
}

// invoke(cmd, args) answers {ok} or {error}, or that answer as JSON text; the page posts its
// command calls to INVOKE_PATH.
export const INVOKE_PATH = '/__tavrino/invoke';

// headScripts: { path: source text } of scripts for tests only, served at their path and loaded
// by index.html before the page's own scripts.
export async function servePage(folder, invoke, { headScripts = {} } = {}) {
  const server = createServer(async (request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    if (Object.hasOwn(headScripts, path)) {
      response
        .writeHead(200, { 'content-type': TYPES['.js'], 'content-security-policy': CONTENT_SECURITY_POLICY })
        .end(headScripts[path]);
      return;
    }
    if (path === INVOKE_PATH && request.method === 'POST') {
      const { cmd, args } = readCall(await readBody(request));
      const result = await invoke(cmd, args);
      const answer = typeof result === 'string' ? result : JSON.stringify(result);
      if (BYTES_ANSWERS.has(cmd) && answer.startsWith(BYTES_ANSWER_HEAD)) {
        response.writeHead(200, { 'content-type': 'application/octet-stream' }).end(bytesOfAnswer(answer));
        return;
      }
      // One buffer with its length: a large answer (a workspace runs to megabytes) then reaches
      // the page in a few pieces instead of a stream of small chunks.
      const body = Buffer.from(answer, 'utf8');
      response.writeHead(200, { 'content-type': 'application/json; charset=utf-8', 'content-length': body.length }).end(body);
      return;
    }
    const relative = normalize(path === '/' ? '/index.html' : path);
    const file = join(folder, relative);
    if (!file.startsWith(folder)) {
      response.writeHead(403).end();
      return;
    }
    try {
      let body = await readFile(file);
      const scripts = Object.keys(headScripts);
      if (relative === '/index.html' && scripts.length) {
        const tags = scripts.map((src) => `<script src="${src}"></script>`).join('');
        body = Buffer.from(body.toString('utf8').replace('<head>', `<head>${tags}`), 'utf8');
      }
      response
        .writeHead(200, {
          'content-type': TYPES[extname(file)] ?? 'application/octet-stream',
          'content-security-policy': CONTENT_SECURITY_POLICY,
        })
        .end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((done) => server.close(done)) };
}
