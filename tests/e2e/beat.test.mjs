// The beat end to end: the development site's beat route on its own, then
// VelkZintor.exe under Wine against it, each test on a site with a free port
// of its own: the nonce chain with the exact report of this
// PC, re-registration, the site down and back, and a sign-in.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { test } from 'node:test';

import { DEFAULT_ACCOUNT, certDir, startDevsite } from '../../devsite/server.mjs';
import { Client, lanAddresses, sleep, waitFor } from '../helpers/client.mjs';
import { ROOT } from '../helpers/wine.mjs';

const ca = fs.readFileSync(path.join(certDir(), 'ca.crt'));
const VERSION = fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8')
  .match(/project\(VelkZintor VERSION (\d+)\.(\d+)\.(\d+)/).slice(1).join('.');

// The report of a PC without Steam and without the game, with no protection
// in force (so under Wine), no rules and a software key.
const PAYLOAD = `{"cs2":false,"v":"${VERSION}","lan":${JSON.stringify(lanAddresses())},"flags":[],` +
  '"sec":{"sb":false,"tpm":false,"hvci":false,"ts":false,"dbg":false,"dma":false},' +
  '"sh":"\\u043D\\u0435\\u0442 steam.exe","kt":"soft"}';

// A JSON string as the client writes it: pure ASCII; the backslash and the
// common control characters as their two-character escapes, " & ' + < > `
// and all that is not printable ASCII as \uXXXX.
function jsonText(s) {
  const short = { '\\': '\\\\', '\b': '\\b', '\f': '\\f', '\n': '\\n', '\r': '\\r', '\t': '\\t' };
  let out = '"';
  for (const ch of s) {
    const c = ch.codePointAt(0);
    if (short[ch]) out += short[ch];
    else if (c >= 0x20 && c < 0x7f && !`"&'+<>\``.includes(ch)) out += ch;
    else {
      for (const unit of ch.length === 2 ? [ch.charCodeAt(0), ch.charCodeAt(1)] : [c])
        out += '\\u' + unit.toString(16).toUpperCase().padStart(4, '0');
    }
  }
  return out + '"';
}

function request(base, method, p, body) {
  return new Promise((resolve, reject) => {
    const req = https.request(`${base}${p}`, { method, ca, headers: { 'content-type': 'application/json' } },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          const text = Buffer.concat(chunks).toString('utf8');
          let value;
          try { value = JSON.parse(text); } catch {}
          resolve({ status: res.statusCode, text, json: value });
        });
      });
    req.on('error', reject);
    req.end(body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body));
  });
}

const beats = (site) => site.state.log.filter((e) => e.path === '/api/zintor/beat');
const registrations = (site) => site.state.log.filter((e) => e.path === '/api/zintor/register');
const answerOf = (entry) => JSON.parse(entry.answer.body);
const show = (entries) => entries.map((e) => `${e.at} ${e.path} ${e.body} -> ${e.answer?.status} ` +
  `${e.answer?.body} ${JSON.stringify(e.beat)}`).join('\n');

// ---- the development site's beat route, driven by a device made here ----

test('devsite: the beat route keeps the nonce chain, checks signatures and follows scripts and sign-in', async () => {
  const site = await startDevsite({ port: 0 });
  try {
    const { publicKey, privateKey } = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' });
    const spki = publicKey.export({ format: 'der', type: 'spki' }).toString('base64');
    const { deviceId } = (await request(site.base, 'POST', '/api/zintor/register',
      { publicKey: spki, fingerprint: 'b'.repeat(64), version: VERSION })).json;
    const sign = (nonce, payload, key = privateKey) =>
      crypto.sign('sha256', Buffer.from(`${nonce}.${payload}`), { key, dsaEncoding: 'ieee-p1363' }).toString('base64');
    const beat = (body) => request(site.base, 'POST', '/api/zintor/beat', body);
    const report = (nonce, payload, sig = sign(nonce, payload)) => beat({ deviceId, nonce, payload, sig });

    let a = await beat({ deviceId });
    assert.equal(a.status, 200);
    assert.deepEqual(Object.keys(a.json), ['nonce', 'every', 'status']);
    assert.equal(a.json.every, 3);
    assert.equal(a.json.status, 'ok');
    let nonce = a.json.nonce;

    a = await report(nonce, '{"cs2":false}');
    assert.equal(a.json.error, undefined);
    assert.notEqual(a.json.nonce, nonce);
    const stale = nonce;
    nonce = a.json.nonce;

    // Wrong nonce, bad signature, unknown device, a shape that is neither form.
    const other = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' }).privateKey;
    a = await report(stale, '{}');
    assert.equal(a.json.error, 'nonce');
    nonce = a.json.nonce;  // an error answer issues a nonce too
    a = await report(nonce, '{}', sign(nonce, '{}', other));
    assert.equal(a.json.error, 'sig');
    nonce = a.json.nonce;
    a = await beat({ deviceId: 'dev-unknown' });
    assert.equal(a.status, 404);
    assert.deepEqual(a.json, { error: 'device' });
    for (const bad of [{ deviceId, nonce }, { nonce }, 'null', '{"deviceId":1}']) {
      assert.equal((await beat(bad)).status, 400, JSON.stringify(bad));
    }
    const checked = beats(site).filter((e) => e.beat?.form === 'report').map((e) => [e.beat.nonceOk, e.beat.sigOk]);
    assert.deepEqual(checked, [[true, true], [false, true], [true, false]]);

    // A merged script changes the route's own answer; a full one replaces
    // it, and the nonce it carries (or its lack) is the next one expected.
    site.script({ path: '/api/zintor/beat', merge: { status: 'banned', ban: 'тест', every: 119 } });
    a = await report(nonce, '{}');
    assert.equal(a.json.status, 'banned');
    assert.equal(a.json.ban, 'тест');
    assert.equal(a.json.every, 119);
    site.script({ path: '/api/zintor/beat', merge: { nonce: null } });
    const last = a.json.nonce;
    a = await report(last, '{}');
    assert.deepEqual(Object.keys(a.json), ['every', 'status']);
    a = await report(last, '{}');
    assert.equal(a.json.error, 'nonce', 'after an answer without a nonce only the short form goes');
    site.script({ path: '/api/zintor/beat', json: { nonce: 'scripted' } });
    a = await report(a.json.nonce, '{}');
    assert.deepEqual(a.json, { nonce: 'scripted' });
    assert.equal(beats(site).at(-1).beat.nonceOk, true, 'a scripted answer still checks the report');
    a = await report('scripted', '{}');
    assert.equal(a.json.error, undefined, 'the scripted nonce continues the chain');
    site.script({ path: '/api/zintor/beat', status: 404, body: '<html>', contentType: 'text/html' });
    assert.equal((await report(a.json.nonce, '{}')).status, 404);
    a = await report(a.json.nonce, '{}');
    assert.equal(a.json.error, undefined, 'an answer that is not JSON leaves the expected nonce');

    // Sign-in: a report with act "login" gets a code; once the login page has
    // confirmed it, answers bring the account; act "logout" ends that.
    a = await report(a.json.nonce, '{"cs2":false,"act":"login"}');
    const code = a.json.login;
    assert.match(code, /^[0-9a-f]{16}$/);
    assert.equal(a.json.account, undefined);
    a = await report(a.json.nonce, '{}');
    assert.equal(a.json.account, undefined, 'not before the page confirmed it');
    assert.equal((await request(site.base, 'GET', `/zintor/login?code=${code}`)).status, 200);
    a = await report(a.json.nonce, '{}');
    assert.deepEqual(a.json.account, DEFAULT_ACCOUNT);
    const account = { nickname: 'Другой', avatar: 'https://localhost/a.png', since: '2024-05-01T10:00:00Z', steam: '1' };
    await request(site.base, 'POST', '/_dev/account', account);
    a = await report(a.json.nonce, '{}');
    assert.deepEqual(a.json.account, account);
    assert.equal(a.json.login, undefined);
    a = await report(a.json.nonce, '{"act":"logout"}');
    assert.equal(a.json.account, undefined);
  } finally {
    await site.close();
  }
});

// ---- VelkZintor.exe under Wine ----

// Starts devsite on a free port and the client in a new prefix, runs
// `body`, then ends the client (by its quit event, else by force) and devsite.
async function withClient(name, body) {
  const ctx = { site: await startDevsite({ port: 0 }), client: null };
  try {
    ctx.client = new Client(name, ctx.site.base);
    ctx.client.start();
    await body(ctx);
    assert.equal(await ctx.client.quit(), 0);
  } catch (e) {
    if (ctx.client) e.message += `\n--- zintor.log\n${ctx.client.log()}\n--- devsite\n${show(ctx.site.state.log)}`;
    throw e;
  } finally {
    await ctx.client?.stop();
    await ctx.site.close();
  }
}

const waitBeats = (site, n, timeoutMs = 30000) =>
  waitFor(() => beats(site).length >= n && beats(site), timeoutMs, `${n} beats`);

// A report entry is the exact BeatIn of that report, signed over the nonce of
// the answer before it.
function assertReport(entry, deviceId, nonce) {
  assert.equal(entry.beat.form, 'report', entry.body);
  assert.equal(entry.beat.nonceOk, true, 'nonce of the last answer');
  assert.equal(entry.beat.sigOk, true, 'signature verifies with the registered key');
  assert.equal(entry.beat.payload, PAYLOAD);
  const sig = JSON.parse(entry.body).sig;
  assert.match(sig, /^[A-Za-z0-9+/]{86}==$/);
  assert.equal(entry.body, `{"deviceId":${jsonText(deviceId)},"nonce":${jsonText(nonce)},` +
    `"payload":${jsonText(PAYLOAD)},"sig":${jsonText(sig)}}`);
}

test('client: the first beat carries the device id alone, every later one the signed report of this PC', async () => {
  await withClient('chain', async ({ site, client }) => {
    const b = await waitBeats(site, 4);
    const regs = registrations(site);
    assert.equal(regs.length, 1);
    const deviceId = answerOf(regs[0]).deviceId;
    assert.ok(regs[0].at < b[0].at);
    assert.equal(b[0].body, `{"deviceId":${jsonText(deviceId)}}`);
    for (let i = 1; i < 4; i++) assertReport(b[i], deviceId, answerOf(b[i - 1]).nonce);
    // Every 3 s, as the answers ask.
    for (let i = 2; i < 4; i++) {
      const gap = b[i].at - b[i - 1].at;
      assert.ok(gap > 2500 && gap < 5000, `gap ${gap} ms`);
    }
    assert.equal(JSON.parse(fs.readFileSync(path.join(client.dir, 'device.json'), 'utf8')).deviceId, deviceId);
  });
});

test('client: registers again after a 404 with a JSON body and after the error "device"', async () => {
  await withClient('reregister', async ({ site, client }) => {
    const cases = [
      // devsite no longer knows the device: its own 404 {"error":"device"}
      { name: 'unknown device', act: (id) => site.state.devices.delete(id) },
      { name: '404 {}', act: () => site.script({ path: '/api/zintor/beat', status: 404, json: {} }) },
      { name: 'error "device" with 200', act: () => site.script({ path: '/api/zintor/beat', merge: { error: 'device' } }) },
    ];
    await waitBeats(site, 2);
    let deviceId = answerOf(registrations(site)[0]).deviceId;
    for (const c of cases) {
      c.act(deviceId);
      const from = beats(site).length;
      const regsBefore = registrations(site).length;
      // The refused beat, then a registration, the id-only beat and a report.
      const b = await waitBeats(site, from + 3);
      const [refused, first, next] = b.slice(from, from + 3);
      assert.equal(refused.beat.deviceId, deviceId, c.name);
      const regs = registrations(site);
      assert.equal(regs.length, regsBefore + 1, c.name);
      const reg = regs.at(-1);
      assert.ok(refused.at <= reg.at && reg.at <= first.at, c.name);
      const newId = answerOf(reg).deviceId;
      assert.notEqual(newId, deviceId, c.name);
      assert.equal(first.body, `{"deviceId":${jsonText(newId)}}`, c.name);
      assertReport(next, newId, answerOf(first).nonce);
      await waitFor(() => {
        try { return JSON.parse(fs.readFileSync(path.join(client.dir, 'device.json'), 'utf8')).deviceId === newId; }
        catch { return false; }
      }, 5000, 'device.json with the new id');
      deviceId = newId;
    }
  });
});

test('client: sign-in from the tray menu opens the window and the login page once, and the confirmed account shows the window', async () => {
  await withClient('login', async ({ site, client }) => {
    await waitBeats(site, 2);
    assert.deepEqual(client.opened(), []);
    // The tray menu of a player who is not signed in: the status and account
    // lines, a separator, then "Войти в аккаунт Velk Vuziv…".
    assert.equal(client.helper('tray_menu', '3'), 0);
    const carried = await waitFor(() => beats(site).find((e) => e.beat?.payload?.includes('"act":"login"')),
      10000, 'a report with act "login"');
    assert.equal(carried.beat.payload, PAYLOAD.replace('"flags":[],', '"flags":[],"act":"login",'));
    assert.ok(carried.beat.sigOk && carried.beat.nonceOk);
    const code = answerOf(carried).login;
    assert.ok(code);

    // The menu asks for the window too; without WebView2 and Edge under
    // Wine its page opens in the default browser, before the login page.
    const url = `${site.base}/zintor/login?code=${code}`;
    const isPage = (u) => /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{24}\/$/.test(u);
    const logins = () => client.opened().filter((u) => !isPage(u));
    await waitFor(() => logins().length > 0, 10000, 'the browser');
    assert.deepEqual(logins(), [url]);
    assert.ok(isPage(client.opened()[0]), client.opened().join('\n'));
    assert.ok(client.opened().every((u) => u === url || u === client.opened()[0]), client.opened().join('\n'));
    await waitFor(() => client.log().includes('вход: открыт сайт'), 5000, 'the log line');

    // Awaiting the sign-in, beats come every 2 s; the answer's code is not
    // repeated, so the page stays opened once.
    const waiting = await waitBeats(site, beats(site).indexOf(carried) + 3);
    const i = waiting.indexOf(carried);
    for (const k of [i, i + 1]) {
      const gap = waiting[k + 1].at - waiting[k].at;
      assert.ok(gap > 1500 && gap < 2700, `gap ${gap} ms while waiting for the sign-in`);
    }
    assert.equal(beats(site).filter((e) => e.beat?.payload?.includes('"act":')).length, 1);
    assert.equal(client.log().split('вход: открыт сайт').length - 1, 1);

    // The player confirms on the page; the next answer brings the account.
    assert.equal((await request(site.base, 'GET', `/zintor/login?code=${code}`)).status, 200);
    await waitFor(() => client.log().includes('вход: подтверждён на сайте — показываю окно'), 10000,
      'the sign-in confirmation');
    const withAccount = beats(site).filter((e) => answerOf(e).account);
    assert.ok(withAccount.length >= 1);
    await sleep(3500);  // further answers with the account confirm nothing again
    assert.equal(client.log().split('вход: подтверждён на сайте').length - 1, 1);
    assert.deepEqual(logins(), [url]);
  });
});

test('client: the site down for a while: back-off, three logged failures, recovery on the same chain', async () => {
  await withClient('down', async (ctx) => {
    const { site: first, client } = ctx;
    await waitBeats(first, 3);
    const deviceId = answerOf(registrations(first)[0]).deviceId;
    const state = first.state;
    const logLines = () => client.log().split('\n').filter((l) => l.includes(' отметка: '));
    assert.deepEqual(logLines(), []);

    // Down: connections refused for three beats, 10 and 15 s apart.
    await first.close();
    const downAt = Date.now();
    const good = beats(first);
    await waitFor(() => logLines().length >= 3, 40000, 'three failed beats');
    const failedAt = Date.now();
    assert.ok(failedAt - downAt > 24000, `three failures in ${failedAt - downAt} ms`);

    // Back, knowing the device; its first answer is a 404 page that is not
    // JSON: a fourth failure, not logged, and no registration.
    ctx.site = await startDevsite({ port: first.port, state });
    ctx.site.script({ path: '/api/zintor/beat', status: 404, body: '<h1>Not Found</h1>', contentType: 'text/html' });
    const fourth = await waitFor(() => beats(ctx.site).length > good.length && beats(ctx.site).at(-1), 30000,
      'the fourth beat');
    const wait3 = fourth.at - failedAt;
    assert.ok(wait3 > 17000 && wait3 < 23000, `third back-off ${wait3} ms`);
    assert.equal(fourth.answer.status, 404);
    assertReport(fourth, deviceId, answerOf(good.at(-1)).nonce);

    const recovered = await waitFor(() => beats(ctx.site).length > good.length + 1 && beats(ctx.site).at(-1), 30000,
      'the recovering beat');
    const wait4 = recovered.at - fourth.at;
    assert.ok(wait4 > 23500 && wait4 < 27500, `fourth back-off ${wait4} ms`);
    assertReport(recovered, deviceId, answerOf(good.at(-1)).nonce);
    assert.equal(registrations(ctx.site).length, 1, 'the device id was kept');
    // Beats go on every 3 s.
    const after = await waitBeats(ctx.site, good.length + 3, 10000);
    assertReport(after.at(-1), deviceId, answerOf(after.at(-2)).nonce);
    const lines = logLines();
    assert.equal(lines.length, 3, lines.join('\n'));
    for (const l of lines) assert.match(l, / отметка: \w+: ./);
  });
});
