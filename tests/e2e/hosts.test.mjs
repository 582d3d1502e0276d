// The client's window under Wine, which has neither WebView2 nor Edge: the
// tray's "Открыть окно Velk Zintor" and a second start with "--show" fall
// back to the page in the default browser, at most one launch per 5 s.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startDevsite } from '../../devsite/server.mjs';
import { Client, sleep, waitFor } from '../helpers/client.mjs';

const FALLBACK = 'окно: WebView2 недоступен (80070002) — открываю в Edge';
const count = (text, needle) => text.split(needle).length - 1;

test('client: the tray and a second start with --show open the window by the first host that works', async () => {
  const site = await startDevsite({ port: 0 });
  const client = new Client('hosts', site.base);
  client.env.VELKZINTOR_DEBUG = '1';
  try {
    client.start();
    const [, page] = await waitFor(() => client.log().match(/окно \(отладка\): (http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{24}\/)\r\n/),
      30000, 'the window address in the log');
    assert.deepEqual(client.opened(), []);

    // The tray menu of a player who is not signed in: "Открыть окно Velk Zintor" is the fourth item down.
    assert.equal(client.helper('tray_menu', '4'), 0);
    await waitFor(() => client.opened().length > 0, 15000, 'the page in the browser');
    const launched = Date.now();
    assert.deepEqual(client.opened(), [page]);
    assert.equal(count(client.log(), FALLBACK), 1);

    // A second start with --show reaches the running client and ends; within
    // 5 s of the launch nothing new starts.
    assert.equal(client.wine([`${client.winDir}\\VelkZintor.exe`, '--show']).status, 0);
    await waitFor(() => count(client.log(), FALLBACK) === 2, 15000, 'the second request');
    if (Date.now() - launched < 4500) {
      await sleep(1000);
      assert.deepEqual(client.opened(), [page]);
    }

    // Later, the same start opens the page again.
    await sleep(Math.max(0, launched + 5500 - Date.now()));
    assert.equal(client.wine([`${client.winDir}\\VelkZintor.exe`, '--show']).status, 0);
    await waitFor(() => client.opened().length === 2, 15000, 'the page a second time');
    assert.deepEqual(client.opened(), [page, page]);
    assert.equal(await client.quit(), 0);
  } finally {
    await client.stop();
    await site.close();
  }
});
