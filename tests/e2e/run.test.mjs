// The README's run command as a newcomer runs it: scripts/run on a machine
// without a display, in a Wine prefix of its own, until Ctrl+C. It refuses a
// folder it did not make and a prefix that another run holds; a later run
// goes on with the device the first registered, also after a run was killed;
// its exit status tells how the client ended.
// Each run is its own process group, as in a terminal, and Ctrl+C is SIGINT
// to that group.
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
// scripts/run starts after choosing it (Wine, the client, devsite, Xvfb, tail).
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

// Every file and folder under `dir` with its kind, size, time and content.
function snapshot(dir) {
  const out = {};
  for (const name of fs.readdirSync(dir, { recursive: true }).sort()) {
    const p = path.join(dir, name);
    const st = fs.lstatSync(p);
    out[name] = [st.mode, st.size, st.mtimeMs, st.isFile() ? fs.readFileSync(p, 'latin1') : null];
  }
  return out;
}

class Run {
  constructor(prefix) {
    const env = { ...process.env, VZ_RUN_PREFIX: prefix };
    delete env.DISPLAY;
    this.child = spawn(path.join(ROOT, 'scripts/run'), [], { cwd: ROOT, env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
    this.out = '';
    this.child.stdout.on('data', (d) => { this.out += d; });
    this.child.stderr.on('data', (d) => { this.out += d; });
    this.child.stdout.on('error', () => {});
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
  }

  // Up to the printed page address, then until the state shows `beats`.
  async up(beats = 2) {
    const [, page] = await waitFor(() => {
      const m = this.out.match(/^run: the window's page: (http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{24}\/)$/m);
      if (!m && this.child.exitCode !== null) throw new Error(`scripts/run ended with ${this.child.exitCode}`);
      return m;
    }, 300000, 'the page address');
    this.page = page;
    return this.beats(beats);
  }

  beats(n) {
    return waitFor(async () => {
      const s = await getJson(`${this.page}state`);
      return s.registered && s.beats >= n && s;
    }, 60000, `a registered client with ${n} beats`);
  }

  async end(timeoutMs = 60000) {
    let timer;
    const end = await Promise.race([this.exited, new Promise((r) => { timer = setTimeout(() => r(null), timeoutMs); })]);
    clearTimeout(timer);
    assert.ok(end, `scripts/run did not end:\n${this.out}`);
    return end;
  }

  // Ctrl+C in the terminal: SIGINT to the whole process group.
  ctrlC() {
    process.kill(-this.child.pid, 'SIGINT');
    return this.end();
  }

  kill() {
    if (this.child.exitCode === null && this.child.signalCode === null) process.kill(-this.child.pid, 'SIGKILL');
  }
}

// The beat lines that the development site printed for `id`: all accepted,
// none with an error, reports among them.
function assertCleanBeats(out, id) {
  const lines = out.split('\n').filter((l) => l.includes('POST /api/zintor/beat'));
  assert.ok(lines.some((l) => l.endsWith(` report ${id}`)), out);
  for (const l of lines) assert.match(l, new RegExp(`^devsite: \\S+ POST /api/zintor/beat 200 (id|report) ${id}$`), out);
}

test('scripts/run: installs and beats until Ctrl+C, keeps the device, refuses what it must not touch, recovers from a killed run, exits as the client ended',
  { skip: fs.existsSync(path.join(ROOT, 'build/win/VelkZintor.exe')) ? false : 'no Windows build' }, async () => {
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vz-e2e-run-'));
    const prefix = path.join(tmp, 'prefix');
    const dir = path.join(prefix, 'drive_c/users', os.userInfo().username, 'AppData/Local/VelkZintor');
    const log = path.join(dir, 'zintor.log');
    const deviceId = () => JSON.parse(fs.readFileSync(path.join(dir, 'device.json'), 'utf8')).deviceId;
    const runs = [];
    const start = (where) => { const r = new Run(where); runs.push(r); return r; };
    try {
      // A folder that scripts/run did not make is refused and left as it was.
      const foreign = path.join(tmp, 'foreign');
      fs.mkdirSync(path.join(foreign, 'drive_c'), { recursive: true });
      fs.writeFileSync(path.join(foreign, 'user.reg'), 'a prefix of the user\'s own\n');
      fs.writeFileSync(path.join(foreign, 'drive_c', 'notes.txt'), 'keep me');
      const before = snapshot(foreign);
      const refused = start(foreign);
      assert.equal((await refused.end()).code, 1);
      assert.match(refused.out, /^run: .*foreign is a folder that scripts\/run did not make/m);
      assert.deepEqual(snapshot(foreign), before);
      assert.ok(!fs.existsSync(`${foreign}.lock`));
      assert.deepEqual(processesOf(foreign), []);

      // First run: a new prefix, the built file installs itself.
      const first = start(prefix);
      const state = await first.up();
      assert.equal(state.status, 'ok');
      assert.equal(state.online, true);
      assert.ok(fs.existsSync(path.join(dir, 'VelkZintor.exe')));
      assert.match(first.out, /^run: creating the Wine prefix /m);
      assert.match(first.out, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d запуск \d+\.\d+\.\d+, окно на порту \d+$/m);
      assert.match(first.out, /^devsite: \S+ POST \/api\/zintor\/register 200$/m);
      const id = deviceId();
      assertCleanBeats(first.out, id);
      // "--show" opened the page, and no browser started on the script's Xvfb.
      assert.ok(first.out.includes(`run: the client opens ${first.page} in the browser`), first.out);

      // A second run on the live prefix names the first and touches nothing.
      const second = start(prefix);
      assert.equal((await second.end()).code, 1);
      assert.match(second.out, new RegExp(`^run: another scripts/run holds .* \\(process ${first.child.pid},`, 'm'));
      await first.beats(state.beats + 2);

      const firstEnd = await first.ctrlC();
      assert.deepEqual(firstEnd, { code: 130, signal: null }, first.out);
      // Ctrl+C ended the client through its quit event: its message loop
      // ended and it closed its windows.
      assert.match(first.out.slice(first.out.indexOf('run: ending the client')), /окно: закрыть, найдено False$/m);
      assert.deepEqual(processesOf(prefix), []);

      // A later run goes on with the device; then it is killed outright.
      const kept = start(prefix);
      const keptState = await kept.up();
      assert.equal(keptState.status, 'ok');
      assert.equal(keptState.online, true);
      assert.equal(deviceId(), id);
      assert.doesNotMatch(kept.out, /^run: creating the Wine prefix/m);
      assertCleanBeats(kept.out, id);
      assert.ok(kept.out.includes(`run: the client opens ${kept.page} in the browser`), kept.out);
      kept.kill();
      assert.equal((await kept.end()).signal, 'SIGKILL');
      assert.notDeepEqual(processesOf(prefix), []);

      // The next run ends what the killed one left and comes up. Its output
      // goes away at Ctrl+C (as `scripts/run | tee` loses its reader), and it
      // still ends the client through the quit event.
      const after = start(prefix);
      await after.up();
      assert.match(after.out, /^run: an earlier run of .* ended without cleaning up; ending what it left:$/m);
      assertCleanBeats(after.out.slice(after.out.indexOf('run: VelkZintor.exe under Wine')), id);
      after.child.stdout.destroy();
      assert.deepEqual(await after.ctrlC(), { code: 130, signal: null }, after.out);
      assert.match(fs.readFileSync(log, 'utf8'), /окно: закрыть, найдено False\r?\n$/);
      assert.deepEqual(processesOf(prefix), []);

      // SIGTERM and a closed terminal end the client through its quit event
      // too; a client that dies by itself is no success.
      for (const [how, code] of [['SIGTERM', 143], ['SIGHUP', 129], ['crash', 1]]) {
        const run = start(prefix);
        await run.up(1);
        if (how === 'crash') {
          const client = processesOf(prefix).find((l) => /\\VelkZintor\.exe/.test(l));
          assert.ok(client, processesOf(prefix).join('\n'));
          process.kill(Number(client.split(' ')[0]), 'SIGKILL');
        } else {
          process.kill(-run.child.pid, how);
        }
        assert.deepEqual(await run.end(), { code, signal: null }, `${how}\n${run.out}`);
        const closing = /^\S+ \S+ окно: закрыть, найдено False$/m;
        if (how === 'crash') {
          assert.match(run.out, /^run: the client ended without its closing log line/m);
          assert.doesNotMatch(run.out, closing);
        } else {
          assert.match(run.out.slice(run.out.indexOf('run: ending the client')), closing);
        }
        assert.deepEqual(processesOf(prefix), []);
      }
    } catch (e) {
      runs.forEach((r, i) => { e.message += `\n--- run ${i} printed\n${r.out}`; });
      try { e.message += `\n--- zintor.log\n${fs.readFileSync(log, 'utf8')}`; } catch {}
      throw e;
    } finally {
      for (const r of runs) try { r.kill(); } catch {}
      for (const line of processesOf(prefix)) try { process.kill(Number(line.split(' ')[0]), 'SIGKILL'); } catch {}
      fs.rmSync(tmp, { recursive: true, force: true });
    }
  });
