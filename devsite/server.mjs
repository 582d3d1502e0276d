// Development site: the site's HTTPS API on localhost for tests and demos.
//
// Use as a program (`node devsite/server.mjs`, port from VZ_DEVSITE_PORT,
// default 47443; once it listens it prints "devsite: listening on
// https://localhost:<port>", then a line for every request, and with
// VZ_DEVSITE_KEEP naming a file it keeps its devices, sign-ins and account
// there between runs) or as a module:
//
//   import { startDevsite } from '../../devsite/server.mjs';
//   const site = await startDevsite({ port: 0 });   // site.base, site.state
//   ...
//   await site.close();
//   // The same site back on its port, knowing what it knew:
//   const again = await startDevsite({ port: site.port, state: site.state });
//
// Control API (JSON over the same HTTPS port; only from a loopback peer,
// never with an Origin header, and a POST only with an application/json
// body, so that no web page the browser shows can drive it):
//   POST /_dev/script  {path, status?, body?|json?|bodyBase64?, contentType?,
//                       encoding?, headers?, delayMs?, bodyDelayMs?, endless?,
//                       times?}
//                      queues a scripted answer for the next request(s) to
//                      `path`; it replaces the route's own answer.
//                      bodyBase64 gives the bytes as sent (with headers such
//                      as Content-Encoding set by the script); endless sends
//                      no length and then the body again and again, a piece
//                      every 50 ms, until the client goes away.
//   POST /_dev/script  {path, merge: {...}, times?}
//                      the route answers itself, with the members of `merge`
//                      set over its own JSON answer (null removes a member).
//   POST /_dev/script  {path, hangUp: true, times?}
//                      closes the connection of the next request(s) to
//                      `path` without an answer
//   GET  /_dev/log[?path=/api/...]   requests received (not /_dev ones), each
//                      with the answer sent and, for beats, the check result
//   GET  /_dev/devices               registered devices
//   POST /_dev/account {nickname, steam, avatar?, since?}
//                      the account that a confirmed sign-in links
//   POST /_dev/reset                 forgets scripts, log, devices, logins,
//                                    the release
//   POST /_dev/release {file, version, fault?}
//                      offers the file (a path on this machine) as release
//                      `version` in every beat answer of its own, signed with
//                      the development release key, and serves it at
//                      /files/<version>/VelkZintor.exe. fault: "sig" (signed
//                      over another text), "digest" (a signed digest of other
//                      bytes), "status" (the download answers 500), "short"
//                      (the body is cut off after half its announced length).
//                      {file: null} withdraws the offer.
// Later endpoints join through site.route(path, handler).
//
// The beat ("/api/zintor/beat") keeps a nonce chain per device: a report must
// carry the nonce of the last answer sent to that device and be signed
// (ECDSA P-256, P1363) over nonce + "." + payload with the device's
// registered key. Its own answer is a fresh nonce, status "ok" and every 3,
// with a login code for a report carrying act "login" and the account once
// the login page has confirmed that code. An unknown device gets 404
// {"error":"device"}; a report with a wrong nonce or signature gets the error
// "nonce" or "sig" (with a fresh nonce). Each log entry of a beat carries
// `beat`: {deviceId, form: "id"|"report", nonceOk, sigOk, payload}.
//
// A screenshot ("/api/zintor/shot") answers a token that a beat answer gave
// the device (scripted with merge {shot: "..."}): x-device, x-token and
// x-sig, the signature over token + "." + the SHA-256 hex of a JPEG body
// (with Content-Type "image/jpeg" and the percent-encoded method in x-how),
// or over token + ".none" with x-none "1" and an empty body. Its log entry
// carries `shot`: {deviceId, token, tokenOk, none, how, bytes, sigOk,
// problems} and `raw`, the body's bytes. Every entry has `headersAt`, the
// time its headers came, and `pieces`, the arrival [ms, bytes] of each part
// of the body as it came off the connection.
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

// Whether a peer address is this machine's loopback (127.0.0.0/8, ::1, and
// the IPv4-mapped form of 127.0.0.0/8).
export function isLoopbackPeer(address) {
  if (typeof address !== 'string') return false;
  const v4 = address.startsWith('::ffff:') ? address.slice(7) : address;
  if (/^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(v4)) return true;
  return address === '::1';
}

// Why a control request is refused, as an answer, or null when it is not.
function controlRefusal(req, headers) {
  if (!isLoopbackPeer(req.socket.remoteAddress)) return json(403, { error: 'peer' });
  if (headers.origin !== undefined) return json(403, { error: 'origin' });
  const type = (headers['content-type'] || '').split(';')[0].trim().toLowerCase();
  if (req.method !== 'GET' && type !== 'application/json') return json(415, { error: 'content-type' });
  return null;
}

export const DEFAULT_ACCOUNT = Object.freeze({ nickname: 'Тестер', steam: '76561197960287930' });

function newState() {
  return { devices: new Map(), scripts: new Map(), log: [], logins: new Map(), account: { ...DEFAULT_ACCOUNT },
    release: null };
}

// The private key that signs releases for the development build (made by
// scripts/setup; the build trusts its public half).
export function releaseKeyPath() {
  return path.join(path.dirname(certDir()), 'release-key', 'release.key');
}

// An offer of the file as `version`: {update, url, bytes, fault}. The
// signature covers version + "|" + the lower-case digest.
export function makeRelease({ file, version, fault }, keyPem = fs.readFileSync(releaseKeyPath())) {
  const bytes = fs.readFileSync(file);
  const digest = (data) => crypto.createHash('sha256').update(data).digest('hex');
  const sha256 = fault === 'digest' ? digest(Buffer.concat([bytes, Buffer.from('!')])) : digest(bytes);
  const signed = fault === 'sig' ? `${version}|${digest(Buffer.from('other'))}` : `${version}|${sha256}`;
  const sig = crypto.sign('sha256', Buffer.from(signed, 'utf8'), { key: keyPem, dsaEncoding: 'ieee-p1363' })
    .toString('base64');
  const url = `/files/${version}/VelkZintor.exe`;
  return { update: { version, sha256, url, sig }, url, bytes, fault: fault ?? null };
}

const newNonce = () => crypto.randomBytes(16).toString('base64url');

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

// Writes an answer: {status, body (string|Buffer), bodyBase64, contentType,
// encoding, delayMs, bodyDelayMs, endless, headers}.
async function send(res, answer) {
  if (answer.hangUp) return res.socket?.destroy();
  if (answer.delayMs) await sleep(answer.delayMs);
  if (res.destroyed) return;
  let body = answer.bodyBase64 !== undefined ? Buffer.from(answer.bodyBase64, 'base64')
    : Buffer.isBuffer(answer.body) ? answer.body : Buffer.from(answer.body ?? '', 'utf8');
  const headers = { ...(answer.headers || {}) };
  if (answer.contentType) headers['Content-Type'] = answer.contentType;
  if (answer.encoding && answer.encoding !== 'identity') {
    body = encode(body, answer.encoding);
    headers['Content-Encoding'] = answer.encoding === 'deflate-raw' ? 'deflate' : answer.encoding;
  }
  if (answer.endless) {
    res.writeHead(answer.status ?? 200, headers);
    const piece = body.length ? body : Buffer.from(' ');
    while (!res.destroyed && !res.writableEnded) {
      res.write(piece);
      await sleep(50);
    }
    return;
  }
  headers['Content-Length'] = body.length;
  res.writeHead(answer.status ?? 200, headers);
  if (answer.cut) {
    // Half the announced body, then the connection is dropped.
    res.write(body.subarray(0, body.length >> 1), () => setTimeout(() => res.destroy(), 50));
  } else if (answer.bodyDelayMs && body.length > 1) {
    const half = body.length >> 1;
    res.write(body.subarray(0, half));
    await sleep(answer.bodyDelayMs);
    if (res.destroyed) return;
    res.end(body.subarray(half));
  } else {
    res.end(body);
  }
}

// What a program run keeps in its file: the devices with their keys and
// sign-in codes, the sign-ins and the account that they link.
function keptText(state) {
  const devices = [...state.devices].map(([id, d]) => ({ id, publicKey: d.publicKey, fingerprint: d.fingerprint,
    version: d.version, login: d.login ?? null }));
  return JSON.stringify({ devices, logins: [...state.logins], account: state.account });
}

// What a kept file holds, checked whole: {devices, logins, account} with
// only the members the file has, or null when there is no file. Anything
// that a save would not write back as it is read is refused with an Error
// naming the file and the fault; nothing is written either way.
function readKept(file) {
  let bytes;
  try {
    bytes = fs.readFileSync(file);
  } catch (e) {
    if (e.code === 'ENOENT') return null;
    throw new Error(`devsite: cannot read ${file}: ${e.message}`);
  }
  const refuse = (what) => new Error(`devsite: cannot start on ${file}: ${what}; the file is left as it was`);
  if (bytes.length === 0) throw refuse('it is empty');
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw refuse('it is not UTF-8 text');
  }
  let kept;
  try {
    kept = JSON.parse(text);
  } catch (e) {
    throw refuse(`it is not JSON (${e.message})`);
  }
  const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const onlyMembers = (value, names, where) => {
    const other = Object.keys(value).find((k) => !names.includes(k));
    if (other !== undefined) throw refuse(`${where} has a member it does not keep: ${JSON.stringify(other)}`);
  };
  if (!isObject(kept)) throw refuse('it is not a JSON object');
  onlyMembers(kept, ['devices', 'logins', 'account'], 'the object');
  const out = {};

  if (kept.devices !== undefined) {
    if (!Array.isArray(kept.devices)) throw refuse('"devices" is not an array');
    out.devices = new Map();
    kept.devices.forEach((d, i) => {
      const at = `devices[${i}]`;
      if (!isObject(d)) throw refuse(`${at} is not an object`);
      onlyMembers(d, ['id', 'publicKey', 'fingerprint', 'version', 'login'], at);
      if (typeof d.id !== 'string' || d.id === '') throw refuse(`${at}.id is not a non-empty string`);
      if (out.devices.has(d.id)) throw refuse(`${at}.id ${JSON.stringify(d.id)} is there twice`);
      const key = parsePublicKey(d.publicKey);
      if (!key) throw refuse(`${at}.publicKey of ${d.id} is not a P-256 public key (base64 SubjectPublicKeyInfo)`);
      if (typeof d.fingerprint !== 'string' || !/^[0-9a-f]{64}$/.test(d.fingerprint)) {
        throw refuse(`${at}.fingerprint of ${d.id} is not 64 lower-case hex digits`);
      }
      if (typeof d.version !== 'string') throw refuse(`${at}.version of ${d.id} is not a string`);
      if (d.login !== undefined && d.login !== null && typeof d.login !== 'string') {
        throw refuse(`${at}.login of ${d.id} is neither null nor a string`);
      }
      out.devices.set(d.id, { publicKey: d.publicKey, key, fingerprint: d.fingerprint, version: d.version,
        login: d.login ?? null });
    });
  }

  if (kept.logins !== undefined) {
    if (!Array.isArray(kept.logins)) throw refuse('"logins" is not an array');
    out.logins = new Map();
    kept.logins.forEach((pair, i) => {
      const at = `logins[${i}]`;
      if (!Array.isArray(pair) || pair.length !== 2) throw refuse(`${at} is not a [code, sign-in] pair`);
      const [code, login] = pair;
      if (typeof code !== 'string' || code === '') throw refuse(`${at}: the code is not a non-empty string`);
      if (out.logins.has(code)) throw refuse(`${at}: the code ${JSON.stringify(code)} is there twice`);
      if (!isObject(login)) throw refuse(`${at}: the sign-in of ${code} is not an object`);
      onlyMembers(login, ['deviceId', 'confirmed', 'at'], `${at}: the sign-in of ${code}`);
      if (login.deviceId !== undefined && typeof login.deviceId !== 'string') {
        throw refuse(`${at}: deviceId of ${code} is not a string`);
      }
      if (typeof login.confirmed !== 'boolean') throw refuse(`${at}: confirmed of ${code} is not true or false`);
      if (!Number.isFinite(login.at)) throw refuse(`${at}: at of ${code} is not a number`);
      out.logins.set(code, login);
    });
  }

  if (kept.account !== undefined) {
    if (!isObject(kept.account)) throw refuse('"account" is not an object');
    out.account = kept.account;
  }
  return out;
}

// Replaces the file whole, so that a run ended at any moment leaves it readable.
function saveKept(file, text) {
  const temp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(temp, text);
  fs.renameSync(temp, file);
}

// Options: port, certDir, state (a state to go on from), keepIn (a file that
// keeps what keptText names; no file starts empty, a file that readKept
// refuses rejects the start, and the program prints the message and exits
// with 1), onRequest(entry) (each request to the API, once answered).
export async function startDevsite(options = {}) {
  const dir = options.certDir || certDir();
  const port = options.port ?? DEFAULT_PORT;
  const state = options.state ?? newState();
  let keptLast = null;
  if (options.keepIn) {
    const kept = readKept(options.keepIn);
    for (const [id, d] of kept?.devices ?? []) state.devices.set(id, d);
    if (kept?.logins) state.logins = kept.logins;
    if (kept?.account) state.account = kept.account;
    keptLast = keptText(state);
  }
  const keep = () => {
    if (!options.keepIn) return;
    const text = keptText(state);
    if (text !== keptLast) saveKept(options.keepIn, text);
    keptLast = text;
  };
  const routes = new Map();
  // handler(req, state, logEntry) -> answer. Options: answered(req, answer)
  // sees every answer sent on the path; checksScripted runs the handler's
  // checks also when a script replaces its answer.
  const route = (p, handler, opts = {}) => routes.set(p, { handler, ...opts });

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

  route('/api/zintor/beat', (req, _state, entry) => {
    if (req.method !== 'POST') return json(405, { error: 'method' });
    const inp = readJson(req.text);
    if (!inp || typeof inp !== 'object' || typeof inp.deviceId !== 'string') return json(400, { error: 'bad_request' });
    const keys = Object.keys(inp).join(',');
    const form = keys === 'deviceId' ? 'id' : keys === 'deviceId,nonce,payload,sig' ? 'report' : null;
    const beat = entry.beat = { deviceId: inp.deviceId, form };
    if (!form || (form === 'report' && ![inp.nonce, inp.payload, inp.sig].every((v) => typeof v === 'string'))) {
      return json(400, { error: 'bad_request' });
    }
    const device = state.devices.get(inp.deviceId);
    if (!device) return json(404, { error: 'device' });
    let report = null;
    if (form === 'report') {
      beat.payload = inp.payload;
      beat.nonceOk = device.nonce != null && inp.nonce === device.nonce;
      beat.sigOk = verifySignature(device.key, inp.nonce + '.' + inp.payload, inp.sig);
      if (!beat.nonceOk) return json(200, { nonce: newNonce(), every: 3, error: 'nonce' });
      if (!beat.sigOk) return json(200, { nonce: newNonce(), every: 3, error: 'sig' });
      report = readJson(inp.payload) ?? {};
    }
    const out = { nonce: newNonce(), every: 3, status: 'ok' };
    if (report?.act === 'logout') device.login = null;
    if (report?.act === 'login') {
      const code = crypto.randomBytes(8).toString('hex');
      state.logins.set(code, { deviceId: inp.deviceId, confirmed: false, at: Date.now() });
      out.login = code;
    }
    const login = device.login && state.logins.get(device.login);
    if (login?.confirmed) out.account = { ...state.account };
    if (out.login) device.login = out.login;
    if (state.release) out.update = state.release.update;
    return json(200, out);
  }, {
    // Every answer sent, scripted ones too, sets the nonce that the next
    // report must carry, as the client takes it from any JSON object.
    answered(req, answer) {
      const inp = readJson(req.text);
      const device = inp && state.devices.get(inp.deviceId);
      const out = readJson(typeof answer.body === 'string' ? answer.body : '');
      if (device && out && typeof out === 'object' && !Array.isArray(out)) device.nonce = typeof out.nonce === 'string' ? out.nonce : null;
      if (device && typeof out?.shot === 'string') (device.shots ??= new Set()).add(out.shot);
    },
    checksScripted: true,
  });

  route('/api/zintor/shot', (req, _state, entry) => {
    if (req.method !== 'POST') return json(405, { error: 'method' });
    const h = req.headers;
    const none = h['x-none'] !== undefined;
    const shot = entry.shot = {
      deviceId: h['x-device'], token: h['x-token'], tokenOk: false, none, how: null, bytes: req.raw.length,
      sigOk: false, problems: [],
    };
    entry.raw = req.raw;
    const problem = (text) => shot.problems.push(text);
    for (const name of ['x-device', 'x-token', 'x-sig']) if (!h[name]) problem(`${name} missing`);
    if (h['content-length'] !== String(req.raw.length)) problem(`content-length ${h['content-length']}`);
    if (none) {
      if (h['x-none'] !== '1') problem(`x-none ${h['x-none']}`);
      if (req.raw.length !== 0) problem('a body with x-none');
      if (h['content-type'] !== undefined) problem(`content-type ${h['content-type']} with x-none`);
      if (h['x-how'] !== undefined) problem('x-how with x-none');
    } else {
      if (h['content-type'] !== 'image/jpeg') problem(`content-type ${h['content-type']}`);
      if (req.raw.length < 4 || req.raw[0] !== 0xff || req.raw[1] !== 0xd8 || req.raw.at(-2) !== 0xff ||
          req.raw.at(-1) !== 0xd9) problem('the body is not a JPEG');
      const how = h['x-how'];
      if (typeof how !== 'string' || !/^([A-Za-z0-9._~-]|%[0-9A-F]{2})*$/.test(how)) problem(`x-how ${how}`);
      else {
        try { shot.how = decodeURIComponent(how); } catch { problem(`x-how ${how}`); }
      }
    }
    const device = state.devices.get(shot.deviceId);
    if (!device) return json(404, { error: 'device' });
    shot.tokenOk = device.shots?.has(shot.token) ?? false;
    if (!shot.tokenOk) problem('a token this device was not given');
    const digest = none ? 'none' : crypto.createHash('sha256').update(req.raw).digest('hex');
    shot.sigOk = typeof h['x-sig'] === 'string' && verifySignature(device.key, `${shot.token}.${digest}`, h['x-sig']);
    if (!shot.sigOk) return json(403, { error: 'sig' });
    if (shot.problems.length) return json(400, { error: 'bad_request', problems: shot.problems });
    return json(200, {});
  }, { checksScripted: true });

  // The sign-in page that the client opens with a login code.
  route('/zintor/login', (req) => {
    const code = req.url.searchParams.get('code') || '';
    if (code) state.logins.set(code, { ...state.logins.get(code), confirmed: true, at: Date.now() });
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
    if (p === '/_dev/account' && req.method === 'POST') {
      const a = readJson(req.text);
      if (!a || typeof a !== 'object' || Array.isArray(a)) return json(400, { error: 'account' });
      state.account = a;
      return json(200, {});
    }
    if (p === '/_dev/release' && req.method === 'POST') {
      const r = readJson(req.text);
      if (!r || typeof r !== 'object') return json(400, { error: 'release' });
      if (r.file === null) {
        state.release = null;
        return json(200, {});
      }
      if (typeof r.file !== 'string' || typeof r.version !== 'string' ||
          ![undefined, 'sig', 'digest', 'status', 'short'].includes(r.fault)) return json(400, { error: 'release' });
      state.release = makeRelease(r);
      return json(200, state.release.update);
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
    const answer = s.merge !== undefined ? { merge: s.merge } : s.hangUp ? { hangUp: true } : {
      status: s.status ?? 200,
      body: s.json !== undefined ? JSON.stringify(s.json) : (s.body ?? ''),
      contentType: s.contentType ?? 'application/json; charset=utf-8',
      encoding: s.encoding, delayMs: s.delayMs, bodyDelayMs: s.bodyDelayMs, headers: s.headers,
      bodyBase64: s.bodyBase64, endless: s.endless,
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
    const headersAt = Date.now();
    const chunks = [];
    const pieces = [];
    for await (const c of req) {
      chunks.push(c);
      pieces.push([Date.now(), c.length]);
    }
    const raw = Buffer.concat(chunks);
    const url = new URL(req.url, 'https://localhost');
    const r = { method: req.method, url, path: url.pathname, headers: req.headers, raw, text: raw.toString('utf8') };
    if (url.pathname.startsWith('/_dev/')) {
      const answer = controlRefusal(req, req.headers) ?? control(r);
      keep();
      return send(res, answer);
    }
    const entry = { method: r.method, path: r.path, query: url.search, headers: req.headers, body: r.text,
      at: Date.now(), headersAt, pieces };
    state.log.push(entry);
    const answer = await answerFor(r, entry);
    entry.answer = answer.hangUp ? { status: null, body: null }
      : { status: answer.status ?? 200, body: Buffer.isBuffer(answer.body) ? null : (answer.body ?? '') };
    routes.get(r.path)?.answered?.(r, answer);
    keep();
    options.onRequest?.(entry);
    return send(res, answer);
  }

  // The offered release file, as the offer's fault asks.
  function releaseFile(r) {
    const rel = state.release;
    if (!rel || r.path !== rel.url) return null;
    if (r.method !== 'GET') return json(405, { error: 'method' });
    if (rel.fault === 'status') return json(500, { error: 'release' });
    return { status: 200, body: rel.bytes, contentType: 'application/octet-stream', cut: rel.fault === 'short' };
  }

  async function answerFor(r, entry) {
    const queue = state.scripts.get(r.path);
    const scripted = queue?.length ? queue.shift() : null;
    const rt = routes.get(r.path);
    if (scripted && !scripted.merge) {
      if (rt?.checksScripted) await rt.handler(r, state, entry);
      return scripted;
    }
    if (!rt) return releaseFile(r) ?? json(404, { error: 'not_found' });
    const own = await rt.handler(r, state, entry);
    if (!scripted) return own;
    const value = { ...(readJson(own.body) ?? {}) };
    for (const [k, v] of Object.entries(scripted.merge)) {
      if (v === null) delete value[k];
      else value[k] = v;
    }
    return { ...own, body: JSON.stringify(value) };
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

// One line per request of a program run: time, method, path, the answer's
// status and, for a beat, its form, device and error.
function printRequest(entry) {
  const time = new Date(entry.at).toTimeString().slice(0, 8);
  let line = `devsite: ${time} ${entry.method} ${entry.path} ${entry.answer.status ?? 'hung up'}`;
  if (entry.beat) line += ` ${entry.beat.form ?? '?'} ${entry.beat.deviceId}`;
  const error = readJson(entry.answer.body ?? '')?.error;
  if (typeof error === 'string') line += ` error ${error}`;
  console.log(line);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const port = Number(process.env.VZ_DEVSITE_PORT || DEFAULT_PORT);
  let site;
  try {
    site = await startDevsite({ port, keepIn: process.env.VZ_DEVSITE_KEEP || undefined, onRequest: printRequest });
  } catch (e) {
    const text = String(e?.message ?? e);
    console.error(text.startsWith('devsite: ') ? text : `devsite: ${text}`);
    process.exit(1);
  }
  console.log(`devsite: listening on ${site.base}`);
  const stop = () => site.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}
