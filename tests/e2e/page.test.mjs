// The page of VelkZintor.exe under Wine in headless chromium: the player
// signs in and out with the page's own buttons.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { test } from 'node:test';

import { certDir, startDevsite } from '../../devsite/server.mjs';
import { Client, waitFor } from '../helpers/client.mjs';
import { launchBrowser, saveShot } from '../page/harness.mjs';

const ca = fs.readFileSync(path.join(certDir(), 'ca.crt'));

// What the player's browser does with the login page: opens it.
function visit(url) {
  return new Promise((resolve, reject) => {
    https.get(url, { ca }, (res) => { res.resume(); res.on('end', () => resolve(res.statusCode)); })
      .on('error', reject);
  });
}

const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);
const until = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 30000 });

test('client: the page signs in and out through the client under Wine', async () => {
  const site = await startDevsite({ port: 0 });
  const nickname = '<img src=x onerror="window.__hit=1">Тестер';
  site.state.account = { nickname, steam: '76561197960287930', since: '2024-03-05T09:00:00Z' };
  const client = new Client('page', site.base);
  client.env.VELKZINTOR_DEBUG = '1';
  let browser;
  try {
    client.start();
    const [, url] = await waitFor(() => client.log().match(/окно \(отладка\): (\S+)\r\n/), 30000,
      'the window address in the log');
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 470, height: 640 }, timezoneId: 'Europe/Moscow' });
    const page = await context.newPage();
    await page.goto(url);

    // Registered and online, not signed in.
    await until(page, () => document.getElementById('conn').textContent === 'Подключено' &&
      !document.getElementById('login').hidden);
    assert.equal(await text(page, 'now'), 'Войдите в аккаунт');
    assert.equal(await text(page, 'signin'), 'Войти через Velk Vuziv');
    assert.match(await text(page, 'load'), /^(|(<0\.01|\d+\.\d\d)% · \d+ МБ)$/);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.chip').length), 4);

    // The sign-in button: the client opens the login page and waits.
    await page.click('#signin');
    await until(page, () => document.getElementById('signin').disabled);
    assert.equal(await text(page, 'signin'), 'Подтвердите вход на сайте…');
    const login = await waitFor(() => client.opened().find((u) => u.startsWith(site.base + '/zintor/login?code=')),
      20000, 'the login page in the browser');
    await saveShot(page, 'client-waiting-login');

    // Confirmed on the site: the account card with the nickname as text.
    assert.equal(await visit(login), 200);
    await until(page, () => !document.getElementById('card').hidden);
    assert.equal(await text(page, 'nick'), nickname);
    assert.equal(await text(page, 'since'), 'на Velk Vuziv с 5 мар 2024');
    assert.equal(await page.evaluate(() => window.__hit ?? null), null);
    await until(page, () => document.getElementById('bar').dataset.state === 'ok');
    assert.equal(await text(page, 'now'), 'Ждём запуска CS2…');
    await saveShot(page, 'client-signed-in');

    // The logout button: back to the sign-in panel.
    await page.click('#logout');
    await until(page, () => !document.getElementById('login').hidden && document.getElementById('card').hidden);
    assert.equal(await text(page, 'now'), 'Войдите в аккаунт');
    assert.match(client.log(), /окно: login\r\n/);
    assert.match(client.log(), /окно: logout\r\n/);

    await context.close();
    assert.equal(await client.quit(), 0);
  } catch (e) {
    e.message += `\n--- zintor.log\n${client.log()}`;
    throw e;
  } finally {
    await browser?.close();
    await client.stop();
    await site.close();
  }
});
