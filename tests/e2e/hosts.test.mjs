// The client's window under Wine, which has neither WebView2 nor Edge: the
// tray's "Открыть окно Velk Zintor", a click on the icon and a second start
// with "--show" fall back to the page in the default browser, at most one
// launch attempt per 5 s.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import { startDevsite } from '../../devsite/server.mjs';
import { Client, sleep, waitFor } from '../helpers/client.mjs';
import { winPath } from '../helpers/wine.mjs';

const FALLBACK = 'окно: WebView2 недоступен (80070002) — открываю в Edge';
// The shell's command for web addresses, which starts Wine's browser.
const HTTP_COMMAND = 'HKCR\\http\\shell\\open\\command';
const count = (text, needle) => text.split(needle).length - 1;

test('client: the tray and a second start with --show open the window by the first host that works', async () => {
  const site = await startDevsite({ port: 0 });
  const client = new Client('hosts', site.base);
  client.env.VELKZINTOR_DEBUG = '1';
  try {
    client.start();
    const [, page] = await waitFor(() => client.log().match(/окно \(отладка\): (http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{24}\/)\r\n/),
      30000, 'the window address in the log');
    const failed = `открыть ${page}: Win32Error`;
    assert.deepEqual(client.opened(), []);

    // The tray menu of a player who is not signed in: "Открыть окно Velk Zintor" is the fourth item down.
    assert.equal(client.helper('tray_menu', '4'), 0);
    await waitFor(() => client.opened().length > 0, 15000, 'the page in the browser');
    const launched = Date.now();
    assert.deepEqual(client.opened(), [page]);
    assert.equal(count(client.log(), FALLBACK), 1);

    // Two clicks on the icon in a row, once that launch is 5 s old: the first
    // tries the browser again, the second comes within 5 s of that attempt
    // and tries nothing. Without a browser command the shell fails at once,
    // with no process started, and the client logs it: so the second click
    // is handled milliseconds after the attempt, however slow Wine is to
    // start processes.
    const saved = path.join(client.tmp, 'http-command.reg');
    assert.equal(client.wine(['reg', 'export', HTTP_COMMAND, winPath(saved), '/y']).status, 0);
    assert.equal(client.wine(['reg', 'add', HTTP_COMMAND, '/ve', '/d', '"C:\\no-browser\\browser.exe" "%1"',
      '/f']).status, 0);
    await sleep(Math.max(0, launched + 5500 - Date.now()));
    assert.equal(client.helper('tray_click', '2'), 0);
    await waitFor(() => count(client.log(), FALLBACK) === 3, 15000, 'both clicks');
    const tried = Date.now();
    assert.equal(count(client.log(), failed), 1);
    assert.equal(client.wine(['reg', 'import', winPath(saved)]).status, 0);

    // Later, a second start with --show reaches the running client, ends, and
    // opens the page again. The main thread handles one request after the
    // other, so by this request's log line the second click's is long done:
    // it still tried nothing.
    await sleep(Math.max(0, tried + 5500 - Date.now()));
    assert.equal(client.wine([`${client.winDir}\\VelkZintor.exe`, '--show']).status, 0);
    await waitFor(() => client.opened().length === 2, 15000, 'the page a second time');
    assert.deepEqual(client.opened(), [page, page]);
    assert.equal(count(client.log(), FALLBACK), 4);
    assert.equal(count(client.log(), failed), 1);
    assert.equal(await client.quit(), 0);
  } finally {
    await client.stop();
    await site.close();
  }
});
