// VelkZintor.exe under Wine against beat answers that a hostile or broken
// site could send: bodies that decode to far more than is taken, a list too
// large to take, a body that never ends, a redirect and a token that would
// break a request header. Each is refused on its own beat and logged once,
// the client's memory stays small, and once the answers are sound again it
// beats on along the same nonce chain with the same device.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import zlib from 'node:zlib';

import { startDevsite } from '../../devsite/server.mjs';
import { Client, waitFor } from '../helpers/client.mjs';

const beats = (site) => site.state.log.filter((e) => e.path === '/api/zintor/beat');

// Peak resident memory of a process in bytes (VmHWM), 0 when it is gone.
function peakMemory(pid) {
  try {
    const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmHWM:\s+(\d+) kB/m);
    return m ? Number(m[1]) * 1024 : 0;
  } catch {
    return 0;
  }
}

test('client: hostile beat answers are refused one by one and the chain goes on', async () => {
  const site = await startDevsite({ port: 0 });
  const zeros = Buffer.alloc(256 << 20);
  const evilToken = 't\r\nX-Evil: 1';
  const hostile = [
    { name: 'br bomb', answer: { bodyBase64: zlib.brotliCompressSync(zeros).toString('base64'),
      headers: { 'Content-Encoding': 'br' } },
      log: 'отметка: HttpError: ответ сайта слишком велик (больше 16 МиБ после распаковки)' },
    { name: 'nested gzip bomb', answer: { bodyBase64: zlib.gzipSync(zlib.gzipSync(zeros)).toString('base64'),
      headers: { 'Content-Encoding': 'gzip, gzip' } },
      log: 'отметка: HttpError: ответ сайта слишком велик (больше 16 МиБ после распаковки)' },
    { name: '20 MB JSON list', answer: { body: '[' + '0,'.repeat(10 << 20) + '0]' },
      log: 'отметка: HttpError: ответ сайта слишком велик (больше 4 МиБ)' },
    { name: 'endless body', answer: { endless: true, body: ' ' },
      log: 'отметка: TimeoutError: net_http_request_timedout, 10' },
    { name: 'redirect', answer: { status: 307, headers: { Location: `https://127.0.0.1:${site.port}/elsewhere` } },
      log: 'отметка: JsonError: ' },
    // The screenshot upload would carry the token in a header: refused before anything is sent.
    { name: 'header-breaking token', merge: { shot: evilToken }, log: 'снимок: HttpError' },
  ];
  let client;
  try {
    client = new Client('hostile', site.base);
    client.start();
    await waitFor(() => beats(site).length >= 2, 60000, 'the first report');
    const deviceId = site.state.log.find((e) => e.path === '/api/zintor/register') &&
      JSON.parse(site.state.log.find((e) => e.path === '/api/zintor/register').answer.body).deviceId;

    for (const h of hostile) {
      const from = beats(site).length;
      if (h.merge) site.script({ path: '/api/zintor/beat', merge: h.merge });
      else site.script({ path: '/api/zintor/beat', ...h.answer });
      // The hostile answer, then a sound one: the client is back.
      await waitFor(() => beats(site).length >= from + 2 && beats(site)[from + 1].answer, 60000,
        `the beat after the ${h.name}`);
      const [refused, next] = beats(site).slice(from, from + 2);
      assert.equal(refused.beat.form, 'report', h.name);
      assert.ok(refused.beat.nonceOk && refused.beat.sigOk, h.name);
      assert.equal(next.beat.form, 'report', h.name);
      assert.ok(next.beat.nonceOk && next.beat.sigOk, `${h.name}: the chain goes on`);
    }
    // Sound again: a few more reports along the same chain.
    const now = beats(site).length;
    await waitFor(() => beats(site).length >= now + 2, 20000, 'two more beats');
    const all = beats(site);
    assert.equal(all[0].beat.form, 'id');
    for (const b of all.slice(1)) {
      assert.equal(b.beat.deviceId, deviceId);
      assert.equal(b.beat.form, 'report', b.body.slice(0, 200));
      assert.ok(b.beat.nonceOk && b.beat.sigOk, b.body.slice(0, 200));
    }
    assert.equal(site.state.log.filter((e) => e.path === '/api/zintor/register').length, 1);
    // Nothing went elsewhere, and nothing carried the broken token.
    assert.deepEqual([...new Set(site.state.log.map((e) => e.path))].sort(), ['/api/zintor/beat', '/api/zintor/register']);

    const log = client.log();
    const count = (text) => log.split(text).length - 1;
    for (const text of new Set(hostile.filter((h) => h.log).map((h) => h.log))) {
      assert.equal(count(text), hostile.filter((h) => h.log === text).length, `${text}\n${log}`);
    }
    assert.equal(count('отметка: '), hostile.filter((h) => h.log?.startsWith('отметка: ')).length, log);

    const peak = peakMemory(client.child.pid);
    assert.ok(peak > 0, 'the client runs');
    assert.ok(peak < 150 << 20, `peak memory ${(peak / 1048576).toFixed(1)} MiB`);
    assert.equal(await client.quit(), 0);
  } catch (e) {
    if (client) e.message += `\n--- zintor.log\n${client.log()}`;
    throw e;
  } finally {
    await client?.stop();
    await site.close();
  }
});
