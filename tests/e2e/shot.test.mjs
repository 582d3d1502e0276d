// Screenshots end to end: the development site's shot route on its own, a
// Site of the Windows build uploading through WinHTTP (site_client shot),
// and VelkZintor.exe taking the picture of a window in front under Wine.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, beforeEach, test } from 'node:test';

import { startDevsite } from '../../devsite/server.mjs';
import { request as siteRequest } from '../helpers/https.mjs';
import { Client, waitFor } from '../helpers/client.mjs';
import { HELPERS, runWindows, winPath } from '../helpers/wine.mjs';

const CLIENT = path.join(HELPERS, 'site_client.exe');
const shots = (site) => site.state.log.filter((e) => e.path === '/api/zintor/shot');

// The arrival of a body as the client's pieces: parts that came off the
// connection less than 8 ms apart belong to one piece.
function piecesOf(entry) {
  const out = [];
  for (const [at, bytes] of entry.pieces) {
    const last = out.at(-1);
    if (last && at - last.end < 8) {
      last.bytes += bytes;
      last.end = at;
    } else {
      out.push({ start: at, end: at, bytes });
    }
  }
  return out;
}

// A paced body: pieces of 16384 bytes but the last, piece k written 64 ms
// after piece k - 1 (with a little slack for the timer). The client writes
// the headers and the first piece at once, but TCP may hold that piece back
// until the headers are acknowledged (Nagle's rule against the server's
// delayed acknowledgement, up to 40 ms), so piece k is timed from the
// headers, and from the piece before it from the second piece on.
function assertPaced(entry, total) {
  const pieces = piecesOf(entry);
  const show = JSON.stringify({ headersAt: entry.headersAt, pieces: entry.pieces });
  const want = [];
  for (let left = total; left > 0; left -= 16384) want.push(Math.min(left, 16384));
  assert.deepEqual(pieces.map((p) => p.bytes), want, show);
  for (let k = 1; k < pieces.length; k++) {
    assert.ok(pieces[k].start - entry.headersAt >= 60 * k, `piece ${k} early: ${show}`);
    if (k >= 2) assert.ok(pieces[k].start - pieces[k - 1].start >= 60, `piece ${k} early: ${show}`);
  }
}

let site;
let tmp;
before(async () => {
  site = await startDevsite({ port: 0 });
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vz-e2e-shot-'));
});
after(async () => {
  await site?.close();
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});
beforeEach(() => site.reset());

// ---- the shot route, driven by a device made here ----

const request = (method, p, body, headers) => siteRequest(site.base, method, p, body, headers);

test('devsite: the shot route checks the signature, the headers of both forms and the token', async () => {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' });
  const spki = publicKey.export({ format: 'der', type: 'spki' }).toString('base64');
  const json = { 'content-type': 'application/json; charset=utf-8' };
  const { deviceId } = JSON.parse((await request('POST', '/api/zintor/register',
    JSON.stringify({ publicKey: spki, fingerprint: 'c'.repeat(64), version: '1' }), json)).body);
  site.script({ path: '/api/zintor/beat', merge: { shot: 'tok-1' } });
  const beat = JSON.parse((await request('POST', '/api/zintor/beat', JSON.stringify({ deviceId }), json)).body);
  assert.equal(beat.shot, 'tok-1');

  const sign = (text) => crypto.sign('sha256', Buffer.from(text), { key: privateKey, dsaEncoding: 'ieee-p1363' })
    .toString('base64');
  const jpeg = Buffer.concat([Buffer.from([0xff, 0xd8]), crypto.randomBytes(500), Buffer.from([0xff, 0xd9])]);
  const digest = crypto.createHash('sha256').update(jpeg).digest('hex');
  const picture = (extra = {}) => ({
    'x-device': deviceId, 'x-token': 'tok-1', 'x-sig': sign(`tok-1.${digest}`),
    'x-how': 'gdi%3A%D0%BD%D0%B5%D1%82%20DXGI', 'content-type': 'image/jpeg', ...extra,
  });
  const none = (extra = {}) => ({
    'x-device': deviceId, 'x-token': 'tok-1', 'x-none': '1', 'x-sig': sign('tok-1.none'), 'content-length': '0',
    ...extra,
  });
  const cases = [
    { what: 'a picture', body: jpeg, headers: picture(), status: 200 },
    { what: 'none', body: '', headers: none(), status: 200 },
    { what: 'a signature over another body', body: jpeg, headers: picture({ 'x-sig': sign('tok-1.none') }),
      status: 403 },
    { what: 'the ".none" signature with a body', body: jpeg, headers: none({ 'content-length': String(jpeg.length) }),
      status: 400, problem: 'a body with x-none' },
    { what: 'a picture without x-how', body: jpeg, headers: picture({ 'x-how': undefined }), status: 400,
      problem: 'x-how undefined' },
    { what: 'x-how not percent-encoded', body: jpeg, headers: picture({ 'x-how': 'gdi:DXGI' }), status: 400,
      problem: 'x-how gdi:DXGI' },
    { what: 'another content type', body: jpeg, headers: picture({ 'content-type': 'image/png' }), status: 400,
      problem: 'content-type image/png' },
    { what: 'a body that is no JPEG', body: Buffer.from('not a jpeg'),
      headers: picture({ 'x-sig': sign(`tok-1.${crypto.createHash('sha256').update('not a jpeg').digest('hex')}`) }),
      status: 400, problem: 'the body is not a JPEG' },
    { what: 'a token never given', body: '', headers: none({ 'x-token': 'tok-2', 'x-sig': sign('tok-2.none') }),
      status: 400, problem: 'a token this device was not given' },
    { what: 'an unknown device', body: '', headers: none({ 'x-device': 'dev-000000000000' }), status: 404 },
  ];
  for (const c of cases) {
    const headers = Object.fromEntries(Object.entries(c.headers).filter(([, v]) => v !== undefined));
    const res = await request('POST', '/api/zintor/shot', c.body, headers);
    assert.equal(res.status, c.status, `${c.what}: ${res.body}`);
    const entry = shots(site).at(-1);
    if (c.problem) assert.ok(entry.shot.problems.includes(c.problem), `${c.what}: ${entry.shot.problems}`);
  }
  const [first, second] = shots(site);
  assert.equal(first.shot.how, 'gdi:нет DXGI');
  assert.deepEqual([first.shot.sigOk, first.shot.tokenOk, first.shot.bytes], [true, true, 504]);
  assert.deepEqual([second.shot.none, second.shot.sigOk, second.shot.problems], [true, true, []]);
  assert.equal(first.pieces.reduce((n, [, bytes]) => n + bytes, 0), 504);
});

// ---- a Site of the Windows build: the thread, WinHTTP and the pacing ----

async function siteShot(name, picture, beats) {
  const run = await runWindows(CLIENT, ['shot', site.base, winPath(path.join(tmp, name)), picture, String(beats)]);
  assert.equal(run.code, 0, run.stdout + run.stderr);
  return JSON.parse(run.lines.at(-1)).log.filter((l) => l.startsWith('снимок'));
}

test('a picture of 40000 bytes goes signed in three pieces 64 ms apart', async () => {
  site.script({ path: '/api/zintor/beat', merge: { shot: 'tok-40k' } });
  const log = await siteShot('paced', '40000', 1);
  const [entry] = shots(site);
  assert.ok(entry, 'an upload');
  assert.deepEqual(entry.shot, { deviceId: entry.headers['x-device'], token: 'tok-40k', tokenOk: true, none: false,
    how: 'gdi:DuplicateOutput 0x80004001', bytes: 40000, sigOk: true, problems: [] });
  assert.equal(entry.headers['x-how'], 'gdi%3ADuplicateOutput%200x80004001');
  assert.equal(entry.headers['content-length'], '40000');
  assert.equal(entry.answer.status, 200);
  assertPaced(entry, 40000);
  assert.deepEqual(log, ['снимок: 39 КБ, сайт 200']);
});

test('without a picture the upload says so, signed, with an empty body', async () => {
  site.script({ path: '/api/zintor/beat', merge: { shot: 'tok-none' } });
  const log = await siteShot('none', 'none', 1);
  const [entry] = shots(site);
  assert.deepEqual([entry.shot.none, entry.shot.sigOk, entry.shot.tokenOk, entry.shot.problems], [true, true, true, []]);
  assert.equal(entry.headers['x-none'], '1');
  assert.equal(entry.headers['content-length'], '0');
  assert.equal(entry.headers['content-type'], undefined);
  assert.equal(entry.headers['x-how'], undefined);
  assert.deepEqual(log, ['снимок: игра не на переднем плане, сайт 200']);
});

test('a site that hangs up is logged by the type name, and the next request is served', async () => {
  site.script({ path: '/api/zintor/beat', merge: { shot: 'tok-a' } });
  site.script({ path: '/api/zintor/beat', merge: { shot: 'tok-b' } });
  site.script({ path: '/api/zintor/shot', hangUp: true });
  const log = await siteShot('hangup', '20000', 2);
  assert.deepEqual(shots(site).map((e) => [e.shot.token, e.answer.status]), [['tok-a', null], ['tok-b', 200]]);
  assert.deepEqual(log, ['снимок: HttpError', 'снимок: 19 КБ, сайт 200']);
});

// ---- VelkZintor.exe under Wine, a window in front ----

// The picture of tests/helpers/game_window.cpp at (px, py) before its noise,
// as [red, green, blue]; the noise adds 0 to 12, 6 on average.
const tileColour = (tx, ty) => [(tx * 53 + ty * 97) & 255, (tx * 29 + ty * 71 + 64) & 255,
  (tx * 83 + ty * 37 + 128) & 255];

// Decodes a JPEG with libjpeg-turbo's djpeg: {width, height, rgb}.
function decodeJpeg(bytes) {
  const file = path.join(tmp, `shot-${crypto.randomBytes(4).toString('hex')}.jpg`);
  fs.writeFileSync(file, bytes);
  const ppm = execFileSync('djpeg', ['-pnm', file], { maxBuffer: 1 << 26 });
  const header = ppm.subarray(0, 20).toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  assert.ok(header, 'djpeg gives a P6 picture');
  return { width: +header[1], height: +header[2], rgb: ppm.subarray(header[0].length) };
}

// Every whole tile of the window shows its colour in the picture (the mean
// of 9 x 9 pixels round its centre, within what quality 70 loses).
function assertShowsWindow(picture) {
  const bad = [];
  for (let ty = 0; ty * 50 + 50 <= picture.height; ty++) {
    for (let tx = 0; tx * 50 + 50 <= picture.width; tx++) {
      const want = tileColour(tx, ty).map((v) => Math.min(v + 6, 255));
      for (let k = 0; k < 3; k++) {
        let sum = 0;
        for (let y = -4; y <= 4; y++)
          for (let x = -4; x <= 4; x++) sum += picture.rgb[((ty * 50 + 25 + y) * picture.width + tx * 50 + 25 + x) * 3 + k];
        const got = sum / 81;
        if (Math.abs(got - want[k]) > 10) bad.push(`tile ${tx},${ty} channel ${k}: ${got.toFixed(1)} for ${want[k]}`);
      }
    }
  }
  assert.deepEqual(bad.slice(0, 5), []);
}

// devsite on a free port and the client against it; `body` runs with both,
// then the client ends by its quit event (else by force) and devsite closes.
async function withClient(name, body) {
  const own = await startDevsite({ port: 0 });
  const client = new Client(name, own.base);
  try {
    client.start();
    await body({ site: own, client });
    assert.equal(await client.quit(), 0);
  } catch (e) {
    e.message += `\n--- zintor.log\n${client.log()}\n--- devsite\n` +
      own.state.log.map((x) => `${x.path} ${JSON.stringify(x.shot ?? x.beat)} -> ${x.answer?.status}`).join('\n');
    throw e;
  } finally {
    await client.stop();
    await own.close();
  }
}

const shotLines = (client) => client.log().split('\r\n').filter((l) => l.includes(' снимок: ')).map((l) => l.slice(20));
const beatsOf = (s) => s.state.log.filter((e) => e.path === '/api/zintor/beat');

// Asks for a screenshot in the next beat answer; resolves with its upload.
async function askForShot(s, token, timeoutMs = 30000) {
  await waitFor(() => beatsOf(s).length >= 2, 30000, 'the first beats');
  s.script({ path: '/api/zintor/beat', merge: { shot: token } });
  return waitFor(() => shots(s).find((e) => e.shot?.token === token && e.answer), timeoutMs, `the upload of ${token}`);
}

test('client: the game window in front is uploaded as a JPEG through the GDI copy, paced', async () => {
  await withClient('shot-game', async ({ site: s, client }) => {
    await client.startProgram('game_window', 'cs2.exe', ['60', '40', '1000', '600']);
    const entry = await askForShot(s, 'tok-game');
    assert.deepEqual({ ...entry.shot, bytes: 0 }, { deviceId: entry.headers['x-device'], token: 'tok-game',
      tokenOk: true, none: false, how: 'gdi:DuplicateOutput 0x80004001', bytes: 0, sigOk: true, problems: [] });
    assert.equal(entry.answer.status, 200);
    assertPaced(entry, entry.shot.bytes);
    const picture = decodeJpeg(entry.raw);
    assert.deepEqual([picture.width, picture.height], [1000, 600]);
    assertShowsWindow(picture);
    await waitFor(() => shotLines(client).length, 5000, 'the log line');
    assert.deepEqual(shotLines(client), [`снимок: ${Math.floor(entry.shot.bytes / 1024)} КБ, сайт 200`]);
  });
});

test('client: another window in front gives the signed upload without a picture', async () => {
  await withClient('shot-front', async ({ site: s, client }) => {
    await client.startProgram('game_window', 'cs2.exe', ['60', '40', '1000', '600']);
    await client.startProgram('game_window', 'notes.exe', ['200', '100', '400', '300']);
    const entry = await askForShot(s, 'tok-front');
    assert.deepEqual([entry.shot.none, entry.shot.sigOk, entry.shot.tokenOk, entry.shot.problems],
      [true, true, true, []]);
    assert.equal(entry.headers['content-length'], '0');
    await waitFor(() => shotLines(client).length, 5000, 'the log line');
    assert.deepEqual(shotLines(client), ['снимок: игра не на переднем плане, сайт 200']);
  });
});

test('client: requests while an upload runs start no second one; the next after it is served', async () => {
  await withClient('shot-busy', async ({ site: s, client }) => {
    s.script({ path: '/api/zintor/shot', status: 200, json: {}, delayMs: 8000 });
    const first = askForShot(s, 'tok-1');
    await waitFor(() => shots(s).length === 1, 30000, 'the first upload');
    const seen = beatsOf(s).length;
    for (const token of ['tok-2', 'tok-3']) s.script({ path: '/api/zintor/beat', merge: { shot: token } });
    await waitFor(() => beatsOf(s).length >= seen + 2, 15000, 'two beats asking again');
    assert.equal(shots(s).length, 1, 'no second upload while the first runs');
    await first;
    await waitFor(() => shotLines(client).length === 1, 10000, 'the first log line');
    const entry = await askForShot(s, 'tok-4');
    assert.deepEqual(shots(s).map((e) => e.shot.token), ['tok-1', 'tok-4']);
    assert.ok(entry.shot.sigOk);
    await waitFor(() => shotLines(client).length === 2, 5000, 'the second log line');
    assert.deepEqual(shotLines(client), Array(2).fill('снимок: игра не на переднем плане, сайт 200'));
  });
});
