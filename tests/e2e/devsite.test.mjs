// The development site on its own: its API and control API, over HTTPS with
// the development CA.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, beforeEach, test } from 'node:test';

import { certDir, startDevsite, verifySignature } from '../../devsite/server.mjs';

let site;
const ca = fs.readFileSync(path.join(certDir(), 'ca.crt'));

before(async () => { site = await startDevsite({ port: 0 }); });
after(async () => { await site?.close(); });
beforeEach(() => site.reset());

function request(method, p, body, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = https.request(`${site.base}${p}`, { method, ca, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end(body);
  });
}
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
