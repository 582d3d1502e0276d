// The site client of the Windows build (under Wine) against the development
// site: registration, scripted answers, time-outs and the crypto forms that
// OpenSSL (Node's crypto) reads.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, beforeEach, test } from 'node:test';

import { startDevsite } from '../../devsite/server.mjs';
import { HELPERS, ROOT, runWindows, winPath } from '../helpers/wine.mjs';

const CLIENT = path.join(HELPERS, 'site_client.exe');
let site;
let tmp;

before(async () => {
  site = await startDevsite({ port: 0 });
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vz-e2e-site-'));
});
after(async () => {
  await site?.close();
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});
beforeEach(() => site.reset());

async function register(name, count = 1) {
  const dir = path.join(tmp, name);
  const run = await runWindows(CLIENT, ['register', site.base, winPath(dir), String(count)]);
  assert.equal(run.code, 0, run.stdout + run.stderr);
  const lines = run.lines.map((l) => JSON.parse(l));
  assert.equal(lines.length, count, run.stdout);
  return { dir, lines };
}

const deviceJson = (dir, i) => fs.readFileSync(path.join(dir, String(i), 'device.json'), 'utf8');

test('registration sends RegisterIn and stores the device id', async () => {
  const { dir, lines: [r] } = await register('plain');
  assert.equal(r.ok, true, JSON.stringify(r));
  assert.equal(r.tpm, false);  // no TPM under Wine: a software key

  const log = site.state.log.filter((e) => e.path === '/api/zintor/register');
  assert.equal(log.length, 1);
  const { method, headers, body } = log[0];
  assert.equal(method, 'POST');
  assert.equal(headers['content-type'], 'application/json; charset=utf-8');
  assert.equal(headers['accept-encoding'], 'gzip, deflate, br');
  const fingerprint = crypto.createHash('sha256').update(r.fingerprintText, 'utf8').digest('hex');
  assert.equal(body, `{"publicKey":"${r.publicKey.replaceAll('+', '\\u002B')}",` +
    `"fingerprint":"${fingerprint}","version":"${r.version}"}`);
  assert.match(r.fingerprintText, /^[^|]+\|[^|]*\|[0-9a-f]{8}$/);

  const device = site.state.devices.get(r.deviceId);
  assert.ok(device, 'devsite knows the device');
  assert.equal(device.publicKey, r.publicKey);
  assert.equal(device.fingerprint, fingerprint);

  const saved = deviceJson(dir, 1);
  assert.match(saved, /^\{"deviceId":"dev-[0-9a-f]{12}","key":"[A-Za-z0-9\/=\\u]+","tpm":false\}$/);
  assert.equal(JSON.parse(saved).deviceId, r.deviceId);
});

test('answers are read whatever the status and however encoded', async () => {
  const cases = [
    { answer: { status: 500, json: { deviceId: 'dev-500' } }, ok: true, id: 'dev-500' },
    { answer: { status: 200, body: '' }, error: 'JsonError' },
    { answer: { json: { deviceId: '' } }, ok: true, id: '' },
    { answer: { json: { deviceId: 'dev-br' }, encoding: 'br' }, ok: true, id: 'dev-br' },
    { answer: { json: { deviceId: 'dev-gzip' }, encoding: 'gzip' }, ok: true, id: 'dev-gzip' },
    { answer: { json: { deviceId: 'dev-deflate' }, encoding: 'deflate' }, ok: true, id: 'dev-deflate' },
    { answer: { status: 403, json: { error: 'refused' } }, ok: false },
  ];
  for (const c of cases) site.script({ path: '/api/zintor/register', ...c.answer });
  const { dir, lines } = await register('scripted', cases.length);
  cases.forEach((c, i) => {
    const r = lines[i];
    const what = `case ${i}: ${JSON.stringify(c.answer)} -> ${JSON.stringify(r)}`;
    if (c.error) {
      assert.equal(r.error?.type, c.error, what);
      // The new key was written when it was made; no id came.
      assert.equal(JSON.parse(deviceJson(dir, i + 1)).deviceId, undefined, what);
    } else {
      assert.equal(r.ok, c.ok, what);
      assert.equal(r.deviceId, c.ok ? c.id : null, what);
      if (c.ok) assert.equal(JSON.parse(deviceJson(dir, i + 1)).deviceId, c.id, what);
    }
  });
});

test('answers over the limits fail the request, and a redirect is never followed with the POST', async () => {
  site.route('/_test/elsewhere', () => ({ status: 200, body: '{"deviceId":"moved"}', contentType: 'application/json' }));
  const brBomb = zlib.brotliCompressSync(Buffer.alloc(32 << 20)).toString('base64');
  const gzBomb = zlib.gzipSync(zlib.gzipSync(Buffer.alloc(32 << 20))).toString('base64');
  const received = 'ответ сайта слишком велик (больше 4 МиБ)';
  const decoded = 'ответ сайта слишком велик (больше 16 МиБ после распаковки)';
  const cases = [
    { answer: { json: { deviceId: 'big', pad: 'x'.repeat(5 << 20) } }, message: received },
    { answer: { endless: true, body: 'x'.repeat(65536) }, message: received },
    { answer: { bodyBase64: brBomb, headers: { 'Content-Encoding': 'br' } }, message: decoded },
    { answer: { bodyBase64: gzBomb, headers: { 'Content-Encoding': 'gzip, gzip' } }, message: decoded },
    { answer: { bodyBase64: gzBomb, headers: { 'Content-Encoding': 'gzip, gzip, br' } },
      message: 'ответ сайта сжат больше двух раз' },
    { answer: { status: 307, headers: { Location: `${site.base}/_test/elsewhere` }, body: '' }, type: 'JsonError' },
    { answer: { status: 308, headers: { Location: 'https://127.0.0.1:1/api/zintor/register' }, body: '' },
      type: 'JsonError' },
  ];
  for (const c of cases) site.script({ path: '/api/zintor/register', ...c.answer });
  const { lines } = await register('limits', cases.length + 1);
  cases.forEach((c, i) => {
    const r = lines[i];
    const what = `case ${i}: ${JSON.stringify(r)}`;
    assert.equal(r.error?.type, c.type ?? 'HttpError', what);
    if (c.message) assert.equal(r.error.message, c.message, what);
    assert.ok(r.ms < 9000, what);
  });
  assert.equal(lines[cases.length].ok, true, 'the next request goes through');
  assert.deepEqual(site.state.log.map((e) => e.path), Array(cases.length + 1).fill('/api/zintor/register'));
});

test('an answer later than 10 s ends with a time-out error', async () => {
  site.script({ path: '/api/zintor/register', json: { deviceId: 'late' }, delayMs: 15000 });
  site.script({ path: '/api/zintor/register', json: { deviceId: 'late-body', pad: 'x'.repeat(4000) },
    bodyDelayMs: 15000 });
  const { lines } = await register('timeout', 3);
  for (const r of lines.slice(0, 2)) {
    assert.equal(r.error?.type, 'TimeoutError', JSON.stringify(r));
    assert.equal(r.error.message, 'net_http_request_timedout, 10');
    // It waited for the time-out, and did not wait for the late answer.
    assert.ok(r.ms >= 9500 && r.ms < 14500, JSON.stringify(r));
  }
  assert.equal(lines[2].ok, true, 'the next request goes through');
});

test('keys and signatures of the Windows build and of OpenSSL are interchangeable', async () => {
  const fixture = path.join(ROOT, 'tests/data/site/openssl-p256.pk8');
  const run = await runWindows(CLIENT, ['keys', winPath(fixture)]);
  assert.equal(run.code, 0, run.stdout + run.stderr);
  const out = JSON.parse(run.lines[0]);
  const message = Buffer.from(out.message, 'utf8');

  // A key made by CNG: OpenSSL reads its SPKI and PKCS#8 and checks its signature.
  assert.equal(out.made.spki.length, 124);
  assert.equal(out.made.sig.length, 88);
  const pub = crypto.createPublicKey({ key: Buffer.from(out.made.spki, 'base64'), format: 'der', type: 'spki' });
  assert.equal(pub.asymmetricKeyDetails.namedCurve, 'prime256v1');
  const priv = crypto.createPrivateKey({ key: Buffer.from(out.made.pkcs8, 'base64'), format: 'der', type: 'pkcs8' });
  assert.equal(crypto.createPublicKey(priv).export({ format: 'der', type: 'spki' }).toString('base64'), out.made.spki);
  assert.ok(crypto.verify('sha256', message, { key: pub, dsaEncoding: 'ieee-p1363' }, Buffer.from(out.made.sig, 'base64')));
  // OpenSSL writes the same PKCS#8 bytes for that key.
  assert.equal(priv.export({ format: 'der', type: 'pkcs8' }).toString('base64'), out.made.pkcs8);

  // A key made by OpenSSL: CNG imports it, exports the same bytes and signs verifiably.
  const fixtureDer = fs.readFileSync(fixture);
  const fixturePub = crypto.createPublicKey(crypto.createPrivateKey({ key: fixtureDer, format: 'der', type: 'pkcs8' }));
  assert.equal(out.imported.pkcs8, fixtureDer.toString('base64'));
  assert.equal(out.imported.spki, fixturePub.export({ format: 'der', type: 'spki' }).toString('base64'));
  assert.ok(crypto.verify('sha256', message, { key: fixturePub, dsaEncoding: 'ieee-p1363' },
    Buffer.from(out.imported.sig, 'base64')));
});

test('DownloadClient sends a body in pieces with its length announced and takes the answer as sent', async () => {
  site.route('/_test/upload', (req) => ({ status: 201, body: `got ${req.raw.length}`, contentType: 'text/plain',
    encoding: 'gzip' }));
  const run = await runWindows(CLIENT, ['upload', site.base, '/_test/upload', '40000', '16384', '64']);
  assert.equal(run.code, 0, run.stdout + run.stderr);
  const out = JSON.parse(run.lines[0]);
  assert.equal(out.status, 201, run.stdout);
  // No decompression: the gzip bytes arrive as they were sent.
  assert.ok(!out.body.startsWith('got'), run.stdout);
  const [entry] = site.state.log.filter((e) => e.path === '/_test/upload');
  assert.equal(entry.headers['content-length'], '40000');
  assert.equal(entry.headers['content-type'], 'image/jpeg');
  assert.equal(entry.headers['x-device'], 'dev-1');
  assert.equal(entry.headers['x-token'], 't');
  assert.equal(entry.headers['accept-encoding'], undefined);
  assert.equal(entry.body, 'j'.repeat(40000));
});
