// Development site: the site's HTTPS API on localhost for tests and demos.
//
// Use as a program (`node devsite/server.mjs`, port from VZ_DEVSITE_PORT,
// default 47443) or as a module:
//
//   import { startDevsite } from '../../devsite/server.mjs';
//   const site = await startDevsite({ port: 0 });   // site.base, site.state
//   ...
//   await site.close();
//
// Control API (JSON over the same HTTPS port):
//   POST /_dev/script  {path, status?, body?|json?, contentType?, encoding?,
//                       delayMs?, bodyDelayMs?, times?}
//                      queues a scripted answer for the next request(s) to
//                      `path`; it replaces the route's own answer.
//   GET  /_dev/log[?path=/api/...]   requests received (not /_dev ones)
//   GET  /_dev/devices               registered devices
//   POST /_dev/reset                 forgets scripts, log, devices, logins
// Later endpoints join through site.route(path, handler).
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

export const DEFAULT_PORT = 47443;

export function certDir() {
  const cache = process.env.VZ_CACHE ||
    path.join(process.env.XDG_CACHE_HOME || path.join(os.homedir(), '.cache'), 'velkzintor');
  return path.join(cache, 'ca');
}

// A registered P-256 public key (base64 SPKI), or null when it is not one.
export function parsePublicKey(base64) {
  try {
    if (typeof base64 !== 'string' || !/^[A-Za-z0-9+/]+={0,2}$/.test(base64)) return null;
    const key = crypto.createPublicKey({ key: Buffer.from(base64, 'base64'), format: 'der', type: 'spki' });
    if (key.asymmetricKeyType !== 'ec' || key.asymmetricKeyDetails?.namedCurve !== 'prime256v1') return null;
    return key;
  } catch {
    return null;
  }
}

// ECDSA P-256 / SHA-256 signature (base64 r||s) over the UTF-8 text.
export function verifySignature(publicKey, text, sigBase64) {
  try {
    return crypto.verify('sha256', Buffer.from(text, 'utf8'),
      { key: publicKey, dsaEncoding: 'ieee-p1363' }, Buffer.from(sigBase64, 'base64'));
  } catch {
    return false;
  }
}

function newState() {
  return { devices: new Map(), scripts: new Map(), log: [], logins: new Map() };
}

function encode(body, encoding) {
  switch (encoding) {
    case 'br': return zlib.brotliCompressSync(body);
    case 'gzip': return zlib.gzipSync(body);
    case 'deflate': return zlib.deflateSync(body);
    case 'deflate-raw': return zlib.deflateRawSync(body);
    default: return body;
  }
}

function json(status, value) {
  return { status, body: JSON.stringify(value), contentType: 'application/json; charset=utf-8' };
}

function readJson(text) {
  try { return JSON.parse(text); } catch { return undefined; }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Writes an answer: {status, body (string|Buffer), contentType, encoding,
// delayMs, bodyDelayMs, headers}.
async function send(res, answer) {
  if (answer.delayMs) await sleep(answer.delayMs);
  if (res.destroyed) return;
  let body = Buffer.isBuffer(answer.body) ? answer.body : Buffer.from(answer.body ?? '', 'utf8');
  const headers = { ...(answer.headers || {}) };
  if (answer.contentType) headers['Content-Type'] = answer.contentType;
  if (answer.encoding && answer.encoding !== 'identity') {
    body = encode(body, answer.encoding);
    headers['Content-Encoding'] = answer.encoding === 'deflate-raw' ? 'deflate' : answer.encoding;
  }
  headers['Content-Length'] = body.length;
  res.writeHead(answer.status ?? 200, headers);
  if (answer.bodyDelayMs && body.length > 1) {
    const half = body.length >> 1;
    res.write(body.subarray(0, half));
    await sleep(answer.bodyDelayMs);
    if (res.destroyed) return;
    res.end(body.subarray(half));
  } else {
    res.end(body);
  }
}

export async function startDevsite(options = {}) {
  const dir = options.certDir || certDir();
  const port = options.port ?? DEFAULT_PORT;
  const state = newState();
  const routes = new Map();
  const route = (p, handler) => routes.set(p, handler);

  route('/api/zintor/register', (req) => {
    if (req.method !== 'POST') return json(405, { error: 'method' });
    const inp = readJson(req.text);
    const key = inp && parsePublicKey(inp.publicKey);
    if (!key || typeof inp.fingerprint !== 'string' || !/^[0-9a-f]{64}$/.test(inp.fingerprint) ||
        typeof inp.version !== 'string') {
      return json(400, { error: 'bad_request' });
    }
    const id = 'dev-' + crypto.randomBytes(6).toString('hex');
    state.devices.set(id, { publicKey: inp.publicKey, key, fingerprint: inp.fingerprint, version: inp.version });
    return json(200, { deviceId: id });
  });

  // The sign-in page that the client opens with a login code.
  route('/zintor/login', (req) => {
    const code = req.url.searchParams.get('code') || '';
    if (code) state.logins.set(code, { confirmed: true, at: Date.now() });
    const page = '<!doctype html><meta charset="utf-8"><title>Velk Vuziv</title>' +
      '<p>Вход подтверждён. Можно вернуться в Velk Zintor.</p>';
    return { status: 200, body: page, contentType: 'text/html; charset=utf-8' };
  });

  const control = (req) => {
    const p = req.url.pathname;
    if (p === '/_dev/script' && req.method === 'POST') {
      const s = readJson(req.text);
      if (!s || typeof s.path !== 'string') return json(400, { error: 'path' });
      return json(200, { queued: queueScript(s) });
    }
    if (p === '/_dev/log') {
      const only = req.url.searchParams.get('path');
      return json(200, state.log.filter((e) => !only || e.path === only));
    }
    if (p === '/_dev/devices') {
      return json(200, [...state.devices].map(([id, d]) => ({ id, publicKey: d.publicKey,
        fingerprint: d.fingerprint, version: d.version })));
    }
    if (p === '/_dev/reset' && req.method === 'POST') {
      reset();
      return json(200, {});
    }
    return json(404, { error: 'not_found' });
  };

  // Queues a scripted answer (see the control API above); returns the
  // queue's length.
  function queueScript(s) {
    const answer = {
      status: s.status ?? 200,
      body: s.json !== undefined ? JSON.stringify(s.json) : (s.body ?? ''),
      contentType: s.contentType ?? 'application/json; charset=utf-8',
      encoding: s.encoding, delayMs: s.delayMs, bodyDelayMs: s.bodyDelayMs, headers: s.headers,
    };
    const queue = state.scripts.get(s.path) || [];
    for (let i = 0; i < (s.times ?? 1); i++) queue.push(answer);
    state.scripts.set(s.path, queue);
    return queue.length;
  }

  function reset() {
    const fresh = newState();
    for (const k of Object.keys(fresh)) state[k] = fresh[k];
  }

  async function handle(req, res) {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const raw = Buffer.concat(chunks);
    const url = new URL(req.url, 'https://localhost');
    const r = { method: req.method, url, path: url.pathname, headers: req.headers, raw, text: raw.toString('utf8') };
    if (url.pathname.startsWith('/_dev/')) return send(res, control(r));
    state.log.push({ method: r.method, path: r.path, query: url.search, headers: req.headers, body: r.text,
      at: Date.now() });
    const queue = state.scripts.get(r.path);
    if (queue?.length) return send(res, queue.shift());
    const handler = routes.get(r.path);
    if (!handler) return send(res, json(404, { error: 'not_found' }));
    return send(res, await handler(r, state));
  }

  const server = https.createServer({
    cert: fs.readFileSync(path.join(dir, 'localhost.crt')),
    key: fs.readFileSync(path.join(dir, 'localhost.key')),
  }, (req, res) => {
    handle(req, res).catch((e) => {
      if (!res.headersSent) send(res, json(500, { error: String(e?.message || e) }));
      else res.destroy();
    });
  });
  const sockets = new Set();
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, options.host ?? 'localhost', resolve);
  });
  const actual = server.address().port;
  return {
    server, state, route, reset,
    port: actual,
    base: `https://localhost:${actual}`,
    script: queueScript,
    close: () => new Promise((resolve) => {
      for (const s of sockets) s.destroy();
      server.close(() => resolve());
    }),
  };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const port = Number(process.env.VZ_DEVSITE_PORT || DEFAULT_PORT);
  const site = await startDevsite({ port });
  console.log(`devsite: listening on ${site.base}`);
  const stop = () => site.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}
