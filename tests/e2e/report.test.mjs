// What a running client reports of this PC beyond the beat's fixed members:
// the LAN addresses, the UDP ports of the game and the version of the rules
// that the site sent, which it stores lower-cased in "rules.json".
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { startDevsite } from '../../devsite/server.mjs';
import { lanAddresses, waitFor, withClient } from '../helpers/client.mjs';

const reports = (site) => site.state.log.filter((e) => e.path === '/api/zintor/beat' && e.beat?.form === 'report');

test('client: reports lan and the game\'s UDP ports, stores the site\'s rules lower-cased and reports their version', async () => {
  const site = await startDevsite({ port: 0 });
  try {
    await withClient('report', site.base, async (client) => {
      const ports = [42000 + Math.floor(Math.random() * 8000), 52000 + Math.floor(Math.random() * 8000)];
      await client.startGame(ports);
      client.start();
      const first = await waitFor(() => reports(site)[0], 30000, 'a report');
      const payload = JSON.parse(first.beat.payload);
      assert.equal(payload.cs2, true);
      assert.deepEqual(payload.lan, lanAddresses());
      // In the system's table order, which is not the order of binding.
      assert.deepEqual([...payload.cp].sort(), [...ports].sort());
      assert.equal(payload.rv, undefined, 'no rules yet');
      assert.ok(!fs.existsSync(path.join(client.dir, 'rules.json')));
      // The members of the payload stand in their order: lan after v, cp last.
      assert.match(first.beat.payload, /^\{"cs2":true,"v":"[^"]+","lan":\[[^\]]*\],"flags":\[\],.*,"cp":\[\d+,\d+\]\}$/);

      site.script({ path: '/api/zintor/beat', merge: { rules: {
        v: '18', domains: ['Tool.Example'], files: ['Loader.EXE'],
        hashes: ['BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD'],
      } } });
      const withRules = await waitFor(() => reports(site).find((e) => e.beat.payload.includes('"rv":')), 30000,
        'a report with rv');
      assert.equal(JSON.parse(withRules.beat.payload).rv, '18');
      assert.equal(fs.readFileSync(path.join(client.dir, 'rules.json'), 'utf8'),
        '{"v":"18","domains":["tool.example"],"files":["loader.exe"],' +
        '"hashes":["ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"],"devices":[]}');
      assert.equal(await client.quit(), 0);
    });
  } finally {
    await site.close();
  }
});
