// The window's loopback server of VelkZintor.exe under Wine: its address in
// the debug log, the state the beat loop keeps, the page's actions, and a
// listener on 127.0.0.1 only.
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import { test } from 'node:test';

import { startDevsite } from '../../devsite/server.mjs';
import { Client, waitFor } from '../helpers/client.mjs';

function ask(url, method = 'GET') {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({
        status: res.statusCode, message: res.statusMessage, headers: res.headers,
        text: Buffer.concat(chunks).toString('utf8'),
      }));
    });
    req.on('error', reject);
    req.end();
  });
}

// Whether a TCP connection to host:port is accepted.
function connects(host, port) {
  return new Promise((resolve) => {
    const s = net.connect({ host, port, timeout: 3000 });
    s.on('connect', () => { s.destroy(); resolve(true); });
    s.on('error', () => resolve(false));
    s.on('timeout', () => { s.destroy(); resolve(false); });
  });
}

test('client: the window server answers on 127.0.0.1 with the state the beat loop keeps', async () => {
  const site = await startDevsite({ port: 0 });
  const client = new Client('window', site.base);
  client.env.VELKZINTOR_DEBUG = '1';
  try {
    client.start();
    const url = await waitFor(() => client.log().match(/окно \(отладка\): (http:\/\/127\.0\.0\.1:(\d+)\/[0-9a-f]{24}\/)\r\n/),
      30000, 'the window address in the log');
    const [, base, port] = url;
    assert.match(client.log(), new RegExp(`запуск [0-9.]+, окно на порту ${port}\\r\\n`));

    // After a few beats the state shows a registered PC that is online.
    const state = await waitFor(async () => {
      const r = await ask(base + 'state');
      const s = JSON.parse(r.text);
      return s.beats >= 2 && { r, s };
    }, 30000, 'two beats in the window state');
    assert.equal(state.r.status, 200);
    assert.equal(state.r.headers['content-type'], 'application/json');
    assert.equal(state.r.headers['cache-control'], 'no-store');
    assert.equal(state.s.online, true);
    assert.equal(state.s.registered, true);
    assert.equal(state.s.steam, null);
    assert.equal(typeof state.s.mem, 'number');
    assert.equal(state.s.lastBeat >= 0, true);
    assert.deepEqual(Object.keys(state.s), ['status', 'ban', 'steam', 'cs2', 'online', 'lastBeat', 'beats',
      'registered', 'cpu', 'mem', 'version', 'account', 'waitingLogin', 'security']);
    assert.deepEqual(state.s.security.map((f) => f.key), ['sb', 'tpm', 'hvci', 'dma']);

    const avatar = await ask(base + 'avatar');
    assert.equal(avatar.status, 404);
    assert.equal(avatar.message, 'OK');
    assert.equal(avatar.headers['content-type'], 'image/png');
    assert.equal(avatar.headers['content-length'], '0');
    const wrong = await ask(base.replace(/\/[0-9a-f]{24}\/$/, '/' + '0'.repeat(24) + '/') + 'state');
    assert.equal(wrong.status, 404);
    assert.equal(wrong.text, 'nf');

    // The page's actions reach the client: the site opens in the browser,
    // a sign-in starts and the login page follows.
    assert.equal((await ask(base + 'open-site', 'POST')).status, 200);
    assert.equal((await ask(base + 'login', 'GET')).status, 404);
    assert.equal((await ask(base + 'login', 'POST')).status, 200);
    await waitFor(() => client.opened().some((u) => u.startsWith(site.base + '/zintor/login?code=')), 20000,
      'the login page in the browser');
    assert.equal(client.opened()[0].replace(/\/$/, ''), site.base);  // Wine's shell adds the slash
    // (once the 900 ms cache has let the record go)
    await waitFor(async () => JSON.parse((await ask(base + 'state')).text).waitingLogin, 5000, 'waitingLogin');
    assert.match(client.log(), /окно: open-site\r\n/);
    assert.match(client.log(), /окно: login\r\n/);

    // Nothing listens on the PC's other addresses.
    const others = Object.values(os.networkInterfaces()).flat()
      .filter((a) => a && a.family === 'IPv4' && !a.internal).map((a) => a.address);
    for (const address of others) assert.equal(await connects(address, Number(port)), false, address);

    assert.equal(await client.quit(), 0);
  } catch (e) {
    e.message += `\n--- zintor.log\n${client.log()}`;
    throw e;
  } finally {
    await client.stop();
    await site.close();
  }
});
