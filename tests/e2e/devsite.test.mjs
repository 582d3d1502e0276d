// The development site on its own: its API and control API, over HTTPS with
// the development CA.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, beforeEach, test } from 'node:test';

import { certDir, isLoopbackPeer, releaseKeyPath, startDevsite, verifySignature } from '../../devsite/server.mjs';
import { request as siteRequest } from '../helpers/https.mjs';

let site;
const ca = fs.readFileSync(path.join(certDir(), 'ca.crt'));

before(async () => { site = await startDevsite({ port: 0 }); });
after(async () => { await site?.close(); });
beforeEach(() => site.reset());

const request = (method, p, body, headers) => siteRequest(site.base, method, p, body, headers);
const post = (p, value) => request('POST', p, typeof value === 'string' ? value : JSON.stringify(value),
  { 'content-type': 'application/json; charset=utf-8' });

function newKey() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' });
  return { privateKey, spki: publicKey.export({ format: 'der', type: 'spki' }).toString('base64') };
}

test('register remembers the key and fingerprint and answers a device id', async () => {
  const key = newKey();
  const fingerprint = 'a'.repeat(64);
  const res = await post('/api/zintor/register', { publicKey: key.spki, fingerprint, version: '1.3.9' });
  assert.equal(res.status, 200);
  const { deviceId } = JSON.parse(res.body);
  assert.match(deviceId, /^dev-[0-9a-f]{12}$/);
  const device = site.state.devices.get(deviceId);
  assert.equal(device.fingerprint, fingerprint);
  const sig = crypto.sign('sha256', Buffer.from('n.p'), { key: key.privateKey, dsaEncoding: 'ieee-p1363' });
  assert.ok(verifySignature(device.key, 'n.p', sig.toString('base64')));
  assert.ok(!verifySignature(device.key, 'n.q', sig.toString('base64')));

  const listed = JSON.parse((await request('GET', '/_dev/devices')).body);
  assert.deepEqual(listed.map((d) => d.id), [deviceId]);
});

test('register refuses what is not a P-256 key with a fingerprint', async () => {
  const p384 = crypto.generateKeyPairSync('ec', { namedCurve: 'P-384' }).publicKey
    .export({ format: 'der', type: 'spki' }).toString('base64');
  const good = newKey().spki;
  for (const body of [
    { publicKey: p384, fingerprint: 'a'.repeat(64), version: '1' },
    { publicKey: good, fingerprint: 'A'.repeat(64), version: '1' },
    { publicKey: good, fingerprint: 'a'.repeat(63), version: '1' },
    { publicKey: 'not base64!', fingerprint: 'a'.repeat(64), version: '1' },
    'not json',
  ]) {
    const res = await post('/api/zintor/register', body);
    assert.equal(res.status, 400, JSON.stringify(body));
  }
  assert.equal(site.state.devices.size, 0);
});

test('scripted answers come in order, encoded, and then the route answers again', async () => {
  await post('/_dev/script', { path: '/api/zintor/register', status: 500, json: { deviceId: 'x' }, times: 2 });
  await post('/_dev/script', { path: '/api/zintor/register', json: { deviceId: 'br' }, encoding: 'br' });
  await post('/_dev/script', { path: '/api/zintor/register', json: { deviceId: 'gz' }, encoding: 'gzip' });
  await post('/_dev/script', { path: '/api/zintor/register', json: { deviceId: 'zz' }, encoding: 'deflate' });
  for (let i = 0; i < 2; i++) {
    const r = await post('/api/zintor/register', '{}');
    assert.equal(r.status, 500);
    assert.deepEqual(JSON.parse(r.body), { deviceId: 'x' });
  }
  const decode = { br: zlib.brotliDecompressSync, gzip: zlib.gunzipSync, deflate: zlib.inflateSync };
  for (const [enc, id] of [['br', 'br'], ['gzip', 'gz'], ['deflate', 'zz']]) {
    const r = await post('/api/zintor/register', '{}');
    assert.equal(r.headers['content-encoding'], enc);
    assert.deepEqual(JSON.parse(decode[enc](r.body)), { deviceId: id });
  }
  assert.equal((await post('/api/zintor/register', '{}')).status, 400);  // the route itself

  const log = JSON.parse((await request('GET', '/_dev/log?path=/api/zintor/register')).body);
  assert.equal(log.length, 6);
  assert.equal(log[0].body, '{}');
  assert.equal(log[0].headers['content-type'], 'application/json; charset=utf-8');
});

test('reset forgets scripts and the log; the login page and unknown paths', async () => {
  await post('/_dev/script', { path: '/api/zintor/register', status: 418 });
  await request('GET', '/zintor/login?code=abc');
  await post('/_dev/reset', '{}');
  assert.equal(site.state.log.length, 0);
  assert.equal(site.state.scripts.size, 0);
  const page = await request('GET', '/zintor/login?code=c0de');
  assert.equal(page.status, 200);
  assert.match(page.headers['content-type'], /^text\/html/);
  assert.ok(site.state.logins.get('c0de')?.confirmed);
  assert.equal((await request('GET', '/nowhere')).status, 404);
});

test('an offered release rides on the beat, is signed with the release key and can be served faulty', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vz-release-'));
  try {
    const file = path.join(dir, 'VelkZintor.exe');
    const bytes = crypto.randomBytes(70000);
    fs.writeFileSync(file, bytes);
    const releaseKey = crypto.createPublicKey(fs.readFileSync(releaseKeyPath()));
    const key = newKey();
    const { deviceId } = JSON.parse((await post('/api/zintor/register',
      { publicKey: key.spki, fingerprint: 'a'.repeat(64), version: '1.3.9' })).body);
    const offerOfBeat = async () => JSON.parse((await post('/api/zintor/beat', { deviceId })).body).update;
    assert.equal(await offerOfBeat(), undefined);

    const digest = crypto.createHash('sha256').update(bytes).digest('hex');
    const verifies = (u) => crypto.verify('sha256', Buffer.from(`${u.version}|${u.sha256.toLowerCase()}`),
      { key: releaseKey, dsaEncoding: 'ieee-p1363' }, Buffer.from(u.sig, 'base64'));
    const cases = [
      { fault: undefined, sigOk: true, digestOk: true, status: 200, whole: true },
      { fault: 'sig', sigOk: false, digestOk: true, status: 200, whole: true },
      { fault: 'digest', sigOk: true, digestOk: false, status: 200, whole: true },
      { fault: 'status', sigOk: true, digestOk: true, status: 500, whole: false },
    ];
    for (const c of cases) {
      const offered = JSON.parse((await post('/_dev/release', { file, version: '1.4.0', fault: c.fault })).body);
      const u = await offerOfBeat();
      assert.deepEqual(u, offered, c.fault);
      assert.equal(u.url, '/files/1.4.0/VelkZintor.exe');
      assert.equal(verifies(u), c.sigOk, c.fault);
      assert.equal(u.sha256 === digest, c.digestOk, c.fault);
      const got = await request('GET', u.url);
      assert.equal(got.status, c.status, c.fault);
      assert.equal(got.body.equals(bytes), c.whole, c.fault);
    }

    // Cut short: the announced length, then half the bytes and a dropped connection.
    await post('/_dev/release', { file, version: '1.4.0', fault: 'short' });
    const cut = await new Promise((resolve) => {
      const req = https.request(`${site.base}/files/1.4.0/VelkZintor.exe`, { ca }, (res) => {
        let n = 0;
        res.on('data', (c) => { n += c.length; });
        res.on('error', () => resolve({ length: res.headers['content-length'], n }));
        res.on('aborted', () => resolve({ length: res.headers['content-length'], n }));
        res.on('end', () => resolve({ length: res.headers['content-length'], n, ended: true }));
      });
      req.on('error', () => resolve({ failed: true }));
      req.end();
    });
    assert.equal(Number(cut.length), bytes.length);
    assert.equal(cut.n, bytes.length >> 1);
    assert.notEqual(cut.ended, true);

    assert.equal((await post('/_dev/release', { file: null })).status, 200);
    assert.equal(await offerOfBeat(), undefined);
    assert.equal((await request('GET', '/files/1.4.0/VelkZintor.exe')).status, 404);
    assert.equal((await post('/_dev/release', { file, version: '1.4.0', fault: 'nope' })).status, 400);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the control API takes JSON from this machine only, and nothing a web page could send', async () => {
  const script = JSON.stringify({ path: '/api/zintor/register', status: 418 });
  const refused = [
    [{ 'content-type': 'application/json', origin: 'https://localhost' }, 403],
    [{ 'content-type': 'application/json', origin: 'null' }, 403],
    [{ 'content-type': 'text/plain' }, 415],
    [{ 'content-type': 'application/x-www-form-urlencoded' }, 415],
    [{}, 415],
  ];
  for (const [headers, status] of refused) {
    const r = await request('POST', '/_dev/script', script, headers);
    assert.equal(r.status, status, JSON.stringify(headers));
  }
  assert.equal((await request('GET', '/_dev/log', undefined, { origin: 'https://evil.example' })).status, 403);
  assert.equal(site.state.scripts.size, 0);
  assert.equal((await request('POST', '/_dev/script', script, { 'content-type': 'Application/JSON; charset=utf-8' }))
    .status, 200);
  assert.equal(site.state.scripts.size, 1);

  for (const [address, loopback] of [['127.0.0.1', true], ['127.1.2.3', true], ['::1', true],
    ['::ffff:127.0.0.1', true], ['10.0.0.5', false], ['::ffff:192.168.1.2', false], ['fe80::1', false],
    ['1127.0.0.1', false], [undefined, false]]) {
    assert.equal(isLoopbackPeer(address), loopback, String(address));
  }
});
