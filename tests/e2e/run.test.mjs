// The README's run command as a newcomer runs it: scripts/run on a machine
// without a display, in a Wine prefix of its own, until Ctrl+C; run twice,
// the second run goes on with the device the first registered.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { waitFor } from '../helpers/client.mjs';
import { ROOT } from '../helpers/wine.mjs';

function getJson(url) {
  return new Promise((resolve, reject) => {
    http.get(url, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        try { resolve(JSON.parse(Buffer.concat(chunks).toString('utf8'))); } catch (e) { reject(e); }
      });
    }).on('error', reject);
  });
}

// Processes whose environment names `prefix` as their Wine prefix: all that
// scripts/run starts after choosing it (Wine, the client, devsite, Xvfb).
function processesOf(prefix) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const env = fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
      if (env.includes(`WINEPREFIX=${prefix}`)) found.push(`${pid} ${fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').replaceAll('\0', ' ')}`);
    } catch {}
  }
  return found;
}

// One run: until the page address is printed and the state shows beats,
// then Ctrl+C. Resolves with what it printed and the state it served.
async function runOnce(prefix) {
  const env = { ...process.env, VZ_RUN_PREFIX: prefix };
  delete env.DISPLAY;
  const child = spawn(path.join(ROOT, 'scripts/run'), [], { cwd: ROOT, env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { out += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  try {
    const [, page] = await waitFor(() => {
      const m = out.match(/^run: the window's page: (http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{24}\/)$/m);
      if (!m && child.exitCode !== null) throw new Error(`scripts/run ended with ${child.exitCode}`);
      return m;
    }, 300000, 'the page address');
    const state = await waitFor(async () => {
      const s = await getJson(`${page}state`);
      return s.registered && s.beats >= 2 && s;
    }, 60000, 'a registered client with two beats');
    child.kill('SIGINT');
    let timer;
    const end = await Promise.race([exited, new Promise((r) => { timer = setTimeout(() => r(null), 60000); })]);
    clearTimeout(timer);
    assert.ok(end, `scripts/run did not end after Ctrl+C:\n${out}`);
    return { out, page, state, end };
  } catch (e) {
    e.message += `\n--- scripts/run printed\n${out}`;
    throw e;
  } finally {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  }
}

test('scripts/run: the built file installs itself, the installed copy beats until Ctrl+C, a second run keeps the device',
  { skip: fs.existsSync(path.join(ROOT, 'build/win/VelkZintor.exe')) ? false : 'no Windows build' }, async () => {
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vz-e2e-run-'));
    const prefix = path.join(tmp, 'prefix');
    const dir = path.join(prefix, 'drive_c/users', os.userInfo().username, 'AppData/Local/VelkZintor');
    const deviceId = () => JSON.parse(fs.readFileSync(path.join(dir, 'device.json'), 'utf8')).deviceId;
    try {
      const first = await runOnce(prefix);
      assert.deepEqual(first.end, { code: 130, signal: null });
      // Ctrl+C ended the client through its quit event: its message loop
      // ended and it closed its windows.
      assert.match(first.out.slice(first.out.indexOf('run: ending the client')), /окно: закрыть, найдено False$/m);
      assert.equal(first.state.status, 'ok');
      assert.equal(first.state.online, true);
      // The installed copy runs, with its log shown as it comes.
      assert.ok(fs.existsSync(path.join(dir, 'VelkZintor.exe')));
      assert.match(first.out, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d запуск \d+\.\d+\.\d+, окно на порту \d+$/m);
      assert.match(first.out, /^devsite: \S+ POST \/api\/zintor\/register 200$/m);
      assert.match(first.out, /^devsite: \S+ POST \/api\/zintor\/beat 200 report dev-[0-9a-f]{12}$/m);
      // "--show" opened the page, and no browser started on the script's Xvfb.
      assert.ok(first.out.includes(`run: the client opens ${first.page} in the browser`), first.out);
      assert.deepEqual(processesOf(prefix), []);

      const id = deviceId();
      const second = await runOnce(prefix);
      assert.deepEqual(second.end, { code: 130, signal: null });
      assert.equal(deviceId(), id);
      assert.ok(second.out.includes(`POST /api/zintor/beat 200 report ${id}`), second.out);
      assert.deepEqual(processesOf(prefix), []);
    } catch (e) {
      try { e.message += `\n--- zintor.log\n${fs.readFileSync(path.join(dir, 'zintor.log'), 'utf8')}`; } catch {}
      throw e;
    } finally {
      for (const line of processesOf(prefix)) try { process.kill(Number(line.split(' ')[0]), 'SIGKILL'); } catch {}
      fs.rmSync(tmp, { recursive: true, force: true });
    }
  });

