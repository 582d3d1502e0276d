// The development site's kept file (keepIn, VZ_DEVSITE_KEEP): a device, its
// sign-in and the account carried over a restart through the real HTTPS
// API, and files it cannot take whole refused, as a module and as a
// program, with the file left byte for byte as it was.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

import { DEFAULT_ACCOUNT, startDevsite } from '../../devsite/server.mjs';
import { request } from '../helpers/https.mjs';

const SERVER = fileURLToPath(new URL('../../devsite/server.mjs', import.meta.url));

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vz-devsite-keep-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function newKey(namedCurve = 'P-256') {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ec', { namedCurve });
  return { privateKey, spki: publicKey.export({ format: 'der', type: 'spki' }).toString('base64') };
}

// A device of a kept file as the site writes it.
const keptDevice = (over = {}) => ({ id: 'dev-0123456789ab', publicKey: newKey().spki, fingerprint: 'c'.repeat(64),
  version: '1.3.9', login: null, ...over });

// A client of one site: JSON requests, and beats signed as the client signs
// them (over nonce + "." + payload, P1363).
function talk(site) {
  const call = async (method, p, value) => {
    const res = await request(site.base, method, p, value === undefined ? undefined : JSON.stringify(value),
      { 'content-type': 'application/json' });
    let json;
    try { json = JSON.parse(res.text); } catch {}
    return { status: res.status, json };
  };
  const sign = (key, nonce, payload) =>
    crypto.sign('sha256', Buffer.from(`${nonce}.${payload}`), { key, dsaEncoding: 'ieee-p1363' }).toString('base64');
  return {
    call,
    report: (deviceId, key, nonce, payload) =>
      call('POST', '/api/zintor/beat', { deviceId, nonce, payload, sig: sign(key, nonce, payload) }),
  };
}

test('a device, its sign-in and the account come back after a restart on the same file', async (t) => {
  const file = path.join(tempDir(t), 'devsite.json');
  const key = newKey();
  const account = { nickname: 'Хранимый', steam: '76561197960287931', since: '2024-05-01T10:00:00Z' };

  // No file: the site starts empty and writes nothing until it has something to keep.
  let site = await startDevsite({ port: 0, keepIn: file });
  let deviceId, nonce;
  try {
    const api = talk(site);
    assert.deepEqual((await api.call('GET', '/_dev/devices')).json, []);
    assert.equal(fs.existsSync(file), false);

    const reg = await api.call('POST', '/api/zintor/register',
      { publicKey: key.spki, fingerprint: 'd'.repeat(64), version: '1.3.9' });
    assert.equal(reg.status, 200);
    deviceId = reg.json.deviceId;
    assert.ok(fs.existsSync(file), 'a registration is kept at once');
    // An account the file could not hold is refused, so the site never writes a file it would refuse.
    assert.equal((await api.call('POST', '/_dev/account', [])).status, 400);
    assert.equal((await api.call('POST', '/_dev/account', account)).status, 200);

    nonce = (await api.call('POST', '/api/zintor/beat', { deviceId })).json.nonce;
    let a = await api.report(deviceId, key.privateKey, nonce, '{"cs2":false,"act":"login"}');
    const code = a.json.login;
    assert.match(code, /^[0-9a-f]{16}$/);
    assert.equal((await request(site.base, 'GET', `/zintor/login?code=${code}`)).status, 200);
    a = await api.report(deviceId, key.privateKey, a.json.nonce, '{}');
    assert.deepEqual(a.json.account, account);
    nonce = a.json.nonce;
  } finally {
    await site.close();
  }

  site = await startDevsite({ port: 0, keepIn: file });
  try {
    const api = talk(site);
    assert.deepEqual((await api.call('GET', '/_dev/devices')).json,
      [{ id: deviceId, publicKey: key.spki, fingerprint: 'd'.repeat(64), version: '1.3.9' }]);
    // The nonce chain starts again: the last nonce of the first run is
    // refused with a fresh one, the device's key still verifies, and the
    // next report on the fresh nonce brings the confirmed sign-in's account.
    let a = await api.report(deviceId, key.privateKey, nonce, '{}');
    assert.equal(a.json.error, 'nonce');
    assert.deepEqual(site.state.log.at(-1).beat,
      { deviceId, form: 'report', payload: '{}', nonceOk: false, sigOk: true });
    a = await api.report(deviceId, key.privateKey, a.json.nonce, '{}');
    assert.equal(a.json.error, undefined);
    assert.equal(a.json.status, 'ok');
    assert.deepEqual(a.json.account, account);
    a = await api.report(deviceId, key.privateKey, a.json.nonce, '{"act":"logout"}');
    assert.equal(a.json.account, undefined);
    assert.equal((await api.call('POST', '/api/zintor/beat', { deviceId: 'dev-000000000000' })).status, 404);
  } finally {
    await site.close();
  }

  // The sign-out is kept too.
  site = await startDevsite({ port: 0, keepIn: file });
  try {
    const api = talk(site);
    const first = await api.call('POST', '/api/zintor/beat', { deviceId });
    const a = await api.report(deviceId, key.privateKey, first.json.nonce, '{}');
    assert.equal(a.json.status, 'ok');
    assert.equal(a.json.account, undefined);
  } finally {
    await site.close();
  }
});

// [name, the file's bytes, what the message says is wrong]
const BAD_FILES = [
  ['an empty file', '', /it is empty/],
  ['not JSON', 'not json', /it is not JSON/],
  ['JSON cut short', '{"devices":[{"id":"dev-0123456789ab"', /it is not JSON/],
  ['not UTF-8', Buffer.from('{"account":{"nickname":"\xff"}}', 'latin1'), /not UTF-8/],
  ['null', 'null', /not a JSON object/],
  ['an array', '[]', /not a JSON object/],
  ['a string', '"devices"', /not a JSON object/],
  ['a member the site does not keep', '{"device":[]}', /member it does not keep: "device"/],
  ['devices as an object', '{"devices":{}}', /"devices" is not an array/],
  ['a device that is null', '{"devices":[null]}', /devices\[0\] is not an object/],
  ['a device id that is a number', { devices: [keptDevice({ id: 7 })] }, /devices\[0\]\.id is not/],
  ['a device id twice', { devices: [keptDevice(), keptDevice()] },
    /devices\[1\]\.id "dev-0123456789ab" is there twice/],
  ['a public key that is not base64', { devices: [keptDevice({ publicKey: 'not a key!' })] },
    /devices\[0\]\.publicKey/],
  ['a public key that is not DER', { devices: [keptDevice({ publicKey: 'AAAA' })] }, /devices\[0\]\.publicKey/],
  ['a P-384 public key', { devices: [keptDevice({ publicKey: newKey('P-384').spki })] },
    /devices\[0\]\.publicKey/],
  ['a public key missing', { devices: [keptDevice({ publicKey: undefined })] }, /devices\[0\]\.publicKey/],
  ['a good device, then one whose key does not parse',
    { devices: [keptDevice(), keptDevice({ id: 'dev-ba9876543210', publicKey: 'AAAA' })] },
    /devices\[1\]\.publicKey of dev-ba9876543210/],
  ['a fingerprint in capitals', { devices: [keptDevice({ fingerprint: 'C'.repeat(64) })] }, /fingerprint/],
  ['a version that is a number', { devices: [keptDevice({ version: 139 })] }, /devices\[0\]\.version/],
  ['a device login that is a number', { devices: [keptDevice({ login: 5 })] }, /devices\[0\]\.login/],
  ['a device member the site does not keep', { devices: [keptDevice({ nonce: 'n' })] },
    /devices\[0\] has a member it does not keep: "nonce"/],
  ['logins as an object', '{"logins":{}}', /"logins" is not an array/],
  ['a sign-in that is not a pair', '{"logins":[["c0de"]]}', /logins\[0\] is not a \[code, sign-in\] pair/],
  ['a sign-in code that is a number', '{"logins":[[1,{"confirmed":true,"at":1}]]}', /logins\[0\]: the code/],
  ['a sign-in code twice', '{"logins":[["c",{"confirmed":true,"at":1}],["c",{"confirmed":false,"at":2}]]}',
    /logins\[1\]: the code "c" is there twice/],
  ['a sign-in that is a string', '{"logins":[["c","yes"]]}', /sign-in of c is not an object/],
  ['confirmed as a string', '{"logins":[["c",{"confirmed":"yes","at":1}]]}', /confirmed of c/],
  ['a sign-in without its time', '{"logins":[["c",{"confirmed":true}]]}', /at of c/],
  ['a sign-in device that is a number', '{"logins":[["c",{"deviceId":1,"confirmed":true,"at":1}]]}', /deviceId of c/],
  ['an account that is an array', '{"account":[]}', /"account" is not an object/],
  ['an account that is a string', '{"account":"Тестер"}', /"account" is not an object/],
  ['an account that is null', '{"account":null}', /"account" is not an object/],
];

const bytesOf = (content) => Buffer.isBuffer(content) ? content
  : Buffer.from(typeof content === 'string' ? content : JSON.stringify(content));

test('a kept file the site cannot take whole is refused, naming the file, and left as it was', async (t) => {
  const dir = tempDir(t);
  // A state to go on from, with a device of its own: a refused file changes nothing in it.
  const earlier = await startDevsite({ port: 0 });
  await earlier.close();
  const key = newKey();
  earlier.state.devices.set('dev-aaaaaaaaaaaa', { publicKey: key.spki, fingerprint: 'a'.repeat(64), version: '1' });
  const before = JSON.stringify([[...earlier.state.devices.keys()], [...earlier.state.logins], earlier.state.account]);

  for (const [name, content, wrong] of BAD_FILES) {
    const file = path.join(dir, 'devsite.json');
    const bytes = bytesOf(content);
    fs.writeFileSync(file, bytes);
    const mtime = fs.statSync(file).mtimeMs;
    await assert.rejects(startDevsite({ port: 0, keepIn: file, state: earlier.state }), (e) => {
      assert.ok(e instanceof Error, name);
      assert.ok(e.message.includes(file), `${name}: ${e.message}`);
      assert.match(e.message, wrong, name);
      assert.match(e.message, /the file is left as it was/, name);
      return true;
    }, name);
    assert.ok(fs.readFileSync(file).equals(bytes), name);
    assert.equal(fs.statSync(file).mtimeMs, mtime, name);
    assert.deepEqual(fs.readdirSync(dir), ['devsite.json'], `${name}: no temporary file`);
    assert.equal(JSON.stringify([[...earlier.state.devices.keys()], [...earlier.state.logins], earlier.state.account]),
      before, name);
  }

  // What is not a file cannot be read, and says so.
  const folder = path.join(dir, 'folder.json');
  fs.mkdirSync(folder);
  await assert.rejects(startDevsite({ port: 0, keepIn: folder }),
    (e) => e.message.startsWith(`devsite: cannot read ${folder}: `));
});

test('a kept file with only some members starts with the rest as a fresh site has them', async (t) => {
  const file = path.join(tempDir(t), 'devsite.json');
  const device = keptDevice();
  fs.writeFileSync(file, JSON.stringify({ devices: [device] }));
  const site = await startDevsite({ port: 0, keepIn: file });
  try {
    assert.deepEqual([...site.state.devices.keys()], [device.id]);
    assert.equal(site.state.logins.size, 0);
    assert.deepEqual(site.state.account, DEFAULT_ACCOUNT);
  } finally {
    await site.close();
  }
});

// Runs the program until it prints its listening line or ends.
function runProgram(file) {
  const child = spawn(process.execPath, [SERVER], {
    env: { ...process.env, VZ_DEVSITE_PORT: '0', VZ_DEVSITE_KEEP: file }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  const out = { stdout: '', stderr: '' };
  child.stdout.on('data', (d) => { out.stdout += d; });
  child.stderr.on('data', (d) => { out.stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const listening = new Promise((resolve) => {
    child.stdout.on('data', () => {
      const m = out.stdout.match(/^devsite: listening on (https:\/\/localhost:(\d+))$/m);
      if (m) resolve(m[1]);
    });
    exited.then(() => resolve(null));
  });
  return { child, out, exited, listening };
}

test('as a program: the listening line on a good file; a message on stderr and exit 1 on a bad one', async (t) => {
  const dir = tempDir(t);
  const good = path.join(dir, 'good.json');
  const device = keptDevice();
  fs.writeFileSync(good, JSON.stringify({ devices: [device], logins: [], account: DEFAULT_ACCOUNT }));
  const run = runProgram(good);
  try {
    const base = await run.listening;
    assert.ok(base, `no listening line:\n${run.out.stdout}${run.out.stderr}`);
    const listed = JSON.parse((await request(base, 'GET', '/_dev/devices')).text);
    assert.deepEqual(listed.map((d) => d.id), [device.id]);
  } finally {
    run.child.kill('SIGTERM');
  }
  assert.deepEqual(await run.exited, { code: 0, signal: null });

  const bad = path.join(dir, 'bad.json');
  const bytes = Buffer.from(JSON.stringify({ devices: [keptDevice({ publicKey: 'AAAA' })] }));
  fs.writeFileSync(bad, bytes);
  const refused = runProgram(bad);
  const listened = await refused.listening;
  if (listened) refused.child.kill('SIGTERM');
  assert.equal(listened, null, 'it must not listen on a file it refuses');
  assert.deepEqual(await refused.exited, { code: 1, signal: null });
  assert.equal(refused.out.stdout, '');
  assert.match(refused.out.stderr,
    /^devsite: cannot start on .+: devices\[0\]\.publicKey of dev-0123456789ab is not a P-256 public key/);
  assert.ok(refused.out.stderr.includes(bad), refused.out.stderr);
  assert.equal(refused.out.stderr.trimEnd().split('\n').length, 1, `one line, no stack:\n${refused.out.stderr}`);
  assert.ok(fs.readFileSync(bad).equals(bytes));
  assert.deepEqual(fs.readdirSync(dir).sort(), ['bad.json', 'good.json']);
});
