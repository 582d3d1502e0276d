// The update end to end: the end-to-end client under Wine against the
// development site, offered the same client built as 1.4.0
// (VelkZintor-next.exe), signed with the development release key.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { makeRelease, startDevsite } from '../../devsite/server.mjs';
import { Client, sleep, waitFor } from '../helpers/client.mjs';
import { ROOT } from '../helpers/wine.mjs';

const NEXT = path.join(ROOT, 'build/win/e2e/VelkZintor-next.exe');
const VERSION = fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8')
  .match(/project\(VelkZintor VERSION (\d+)\.(\d+)\.(\d+)/).slice(1).join('.');
const REFUSED = 'обновление 1.4.0: нет подписи выпуска или сумма не сошлась — не ставлю';

const downloads = (site) => site.state.log.filter((e) => e.path === '/files/1.4.0/VelkZintor.exe');
const versionsOfReports = (site) => site.state.log
  .filter((e) => e.path === '/api/zintor/beat' && e.beat?.form === 'report')
  .map((e) => JSON.parse(e.beat.payload).v);
const logLines = (client, text) => client.log().split('\r\n').filter((l) => l.slice(20) === text);

async function withClient(name, fn) {
  const site = await startDevsite({ port: 0 });
  const client = new Client(name, site.base);
  try {
    await fn(site, client);
  } catch (e) {
    e.message += `\n--- client log\n${client.log()}`;
    throw e;
  } finally {
    await client.stop();
    await site.close();
  }
}

test('an offered newer release is verified, downloaded, started with --update and takes over', async () => {
  await withClient('update', async (site, client) => {
    site.state.release = makeRelease({ file: NEXT, version: '1.4.0' });
    client.start();
    assert.equal(await Promise.race([client.exited, sleep(60000).then(() => 'running')]), 0,
      'the running client ends through the quit event');
    assert.equal(logLines(client, `обновление ${VERSION} → 1.4.0`).length, 1);
    await waitFor(() => versionsOfReports(site).includes('1.4.0'), 60000, 'a beat of the new copy');
    // The old copy registered and was offered the release in its first answer.
    assert.deepEqual([...site.state.devices.values()].map((d) => d.version), [VERSION]);
    assert.equal(versionsOfReports(site).at(-1), '1.4.0');
    assert.ok(fs.readFileSync(path.join(client.dir, 'VelkZintor.exe')).equals(fs.readFileSync(NEXT)));
    assert.equal(downloads(site).length, 1);
    assert.equal(downloads(site)[0].method, 'GET');

    // The new copy finds the offer not newer: no second download.
    const reports = versionsOfReports(site).length;
    await waitFor(() => versionsOfReports(site).length >= reports + 2, 30000, 'two more beats');
    assert.equal(downloads(site).length, 1);
    assert.equal(client.log().includes('установка:'), false);
  });
});

test('a release with a wrong signature or digest, an error status or a cut body is refused and not retried at once', async () => {
  const cases = [
    { fault: 'sig', fetched: 0, line: REFUSED },
    { fault: 'digest', fetched: 1, line: REFUSED },
    { fault: 'status', fetched: 1, line: 'обновление 1.4.0: net_http_message_not_success_statuscode, 500' },
    { fault: 'short', fetched: 1 },
  ];
  for (const c of cases) {
    await withClient(`update-${c.fault}`, async (site, client) => {
      site.state.release = makeRelease({ file: NEXT, version: '1.4.0', fault: c.fault });
      client.start();
      const refused = () => client.log().split('\r\n').filter((l) => l.slice(20).startsWith('обновление 1.4.0: '));
      await waitFor(() => refused().length > 0, 60000, `the refusal of ${c.fault}`);
      if (c.line) assert.deepEqual(refused().map((l) => l.slice(20)), [c.line], c.fault);
      // Beats go on every 3 s; the offer is not tried again for 5 minutes.
      const reports = versionsOfReports(site).length;
      await waitFor(() => versionsOfReports(site).length >= reports + 3, 30000, 'three more beats');
      assert.equal(refused().length, 1, c.fault);
      assert.equal(downloads(site).length, c.fetched, c.fault);
      assert.equal(client.child.exitCode, null, `${c.fault}: the client runs on`);
      const update = path.join(client.dir, 'update');
      assert.deepEqual(fs.existsSync(update) ? fs.readdirSync(update) : [], [], `${c.fault}: nothing is left`);
      assert.deepEqual([...new Set(versionsOfReports(site))], [VERSION]);
    });
  }
});

test('a start from a download folder installs the client, which then runs from its folder', async () => {
  await withClient('install', async (site, client) => {
    client.install();
    assert.equal(await Promise.race([client.exited, sleep(60000).then(() => 'running')]), 0);
    await waitFor(() => versionsOfReports(site).length > 0, 60000, 'a beat of the installed copy');
    assert.ok(fs.existsSync(path.join(client.dir, 'VelkZintor.exe')));
    const run = client.wine(['reg', 'query', 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run', '/v',
      'Velk Zintor']);
    assert.match(run.stdout, /Velk Zintor\s+REG_SZ\s+"C:\\users\\[^\\]+\\AppData\\Local\\VelkZintor\\VelkZintor\.exe"/);
  });
});
