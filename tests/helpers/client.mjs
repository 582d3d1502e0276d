// VelkZintor.exe of the build under Wine, in a prefix of its own, with the
// default browser replaced by a recorder. It is the tests' copy
// (build/win/e2e), which takes its site base from VELKZINTOR_TEST_SITE_BASE,
// so every test's site listens on a free port of its own. Everything started here is ended
// by stop(): the client by its process id, then the prefix's wineserver.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { HELPERS, ROOT } from './wine.mjs';

const CACHE = process.env.VZ_CACHE ||
  path.join(process.env.XDG_CACHE_HOME || path.join(os.homedir(), '.cache'), 'velkzintor');
const TEMPLATE = path.join(CACHE, 'wine-template');
const WINE = '/usr/lib/wine/wine64';
const WINESERVER = fs.existsSync('/usr/lib/wine/wineserver64') ? '/usr/lib/wine/wineserver64'
  : '/usr/lib/wine/wineserver';
export const EXE = path.join(ROOT, 'build/win/e2e/VelkZintor.exe');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `probe` until it gives a truthy value, which it returns.
export async function waitFor(probe, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await sleep(100);
  }
}

// The LAN addresses a client under Wine reports: the host's IPv4 addresses
// that are not loopback, in order, at most 8.
export function lanAddresses() {
  const out = [];
  for (const list of Object.values(os.networkInterfaces()))
    for (const a of list) if (a.family === 'IPv4' && !a.internal && !out.includes(a.address)) out.push(a.address);
  return out.slice(0, 8);
}

export class Client {
  // `base`: the site the client talks to, e.g. the `base` of startDevsite({ port: 0 }).
  constructor(name, base) {
    if (!base) throw new Error('Client needs the base of the site it talks to');
    this.tmp = fs.mkdtempSync(path.join(os.tmpdir(), `vz-e2e-${name}-`));
    this.prefix = path.join(this.tmp, 'prefix');
    this.browserLog = path.join(this.tmp, 'browser.txt');
    this.env = {
      ...process.env, WINEPREFIX: this.prefix, WINEDEBUG: '-all',
      WINEDLLOVERRIDES: process.env.WINEDLLOVERRIDES || 'mscoree,mshtml=',
      VELKZINTOR_TEST_SITE_BASE: base,
    };
    this.child = null;
    this.exited = null;
    this.programs = [];
    fs.cpSync(TEMPLATE, this.prefix, { recursive: true, verbatimSymlinks: true });
    // Wine's shell opens web addresses with the programs named here.
    const browser = path.join(this.tmp, 'browser.sh');
    fs.writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${this.browserLog}'\n`, { mode: 0o755 });
    this.wine(['reg', 'add', 'HKCU\\Software\\Wine\\WineBrowser', '/v', 'Browsers', '/t', 'REG_SZ',
      '/d', browser, '/f']);
  }

  // The client's folder in the prefix (%LOCALAPPDATA%\VelkZintor).
  get dir() {
    return path.join(this.prefix, 'drive_c/users', os.userInfo().username, 'AppData/Local/VelkZintor');
  }

  log() {
    try { return fs.readFileSync(path.join(this.dir, 'zintor.log'), 'utf8'); } catch { return ''; }
  }

  opened() {
    try { return fs.readFileSync(this.browserLog, 'utf8').split('\n').filter(Boolean); } catch { return []; }
  }

  // Runs a Windows program in the prefix to its end.
  wine(args, timeoutMs = 60000) {
    const r = spawnSync(WINE, args, { env: this.env, encoding: 'utf8', timeout: timeoutMs });
    if (r.error) throw r.error;
    return r;
  }

  // Runs a Windows program in the prefix without blocking this process (so
  // a development site in it can answer); resolves with its exit code.
  // A run that a signal ends gave no exit code of the program's: it is run
  // once more, and a second such end is an error.
  async run(args, timeoutMs = 60000) {
    for (let attempt = 1; ; attempt++) {
      const { code, signal } = await this.runOnce(args, timeoutMs);
      if (signal === null) return code;
      if (attempt === 2) throw new Error(`${args[0]} was ended by ${signal} twice`);
    }
  }

  runOnce(args, timeoutMs) {
    return new Promise((resolve, reject) => {
      const child = spawn(WINE, args, { env: this.env, detached: true, stdio: 'ignore' });
      const timer = setTimeout(() => {
        try { process.kill(-child.pid, 'SIGKILL'); } catch {}
        reject(new Error(`${args[0]} did not finish in ${timeoutMs} ms`));
      }, timeoutMs);
      child.on('error', (e) => { clearTimeout(timer); reject(e); });
      child.on('exit', (code, signal) => { clearTimeout(timer); resolve({ code, signal }); });
    });
  }

  // Starts the UDP helper as "cs2.exe" in the prefix with sockets on
  // `ports`; resolves with its process once they are open (stop() ends it).
  async startGame(ports) {
    const dir = path.join(this.prefix, 'drive_c/Games');
    fs.mkdirSync(dir, { recursive: true });
    fs.copyFileSync(path.join(HELPERS, 'udp_game.exe'), path.join(dir, 'cs2.exe'));
    const child = spawn(WINE, ['C:\\Games\\cs2.exe', ...ports.map(String)],
      { env: this.env, detached: true, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    await waitFor(() => out.includes('ready') || child.exitCode !== null, 30000, 'the fake game');
    if (!out.includes('ready')) throw new Error(`the fake game did not start (exit ${child.exitCode})`);
    return child;
  }

  helper(name, ...args) {
    return this.wine([path.join(HELPERS, name + '.exe'), ...args]).status;
  }

  // Starts a helper program copied into the prefix as `fileName` (e.g. the
  // window helper as "cs2.exe"), which runs until it is ended or stop();
  // resolves with its process once it printed `ready`.
  startProgram(name, fileName, args = [], ready = 'ready', timeoutMs = 30000) {
    const dir = path.join(this.prefix, 'drive_c', 'programs');
    fs.mkdirSync(dir, { recursive: true });
    fs.copyFileSync(path.join(HELPERS, name + '.exe'), path.join(dir, fileName));
    const child = spawn(WINE, [`C:\\programs\\${fileName}`, ...args], { env: this.env, detached: true,
      stdio: ['ignore', 'pipe', 'ignore'] });
    this.programs.push(child);
    let out = '';
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${fileName} did not print "${ready}": ${out}`)), timeoutMs);
      child.stdout.on('data', (d) => {
        out += d;
        if (out.includes(ready)) {
          clearTimeout(timer);
          resolve(child);
        }
      });
      child.on('exit', (code) => reject(new Error(`${fileName} ended with ${code}: ${out}`)));
    });
  }

  // The client's folder as Windows sees it.
  get winDir() {
    return `C:\\users\\${os.userInfo().username}\\AppData\\Local\\VelkZintor`;
  }

  // Starts the installed copy: the build's VelkZintor.exe (or `exe`) copied
  // into the client's folder, so that it runs as the client itself.
  start(exe = EXE) {
    fs.mkdirSync(this.dir, { recursive: true });
    fs.copyFileSync(exe, path.join(this.dir, 'VelkZintor.exe'));
    this.spawn(`${this.winDir}\\VelkZintor.exe`, []);
  }

  // Starts `exe` from a download folder of its own, as a player does; it
  // installs itself and starts the installed copy.
  install(exe = EXE, args = []) {
    const downloads = path.join(this.tmp, 'downloads');
    fs.mkdirSync(downloads, { recursive: true });
    fs.copyFileSync(exe, path.join(downloads, 'VelkZintor.exe'));
    this.spawn(path.join(downloads, 'VelkZintor.exe'), args);
  }

  spawn(program, args) {
    if (!process.env.DISPLAY) throw new Error('VelkZintor.exe needs DISPLAY (an X server such as Xvfb)');
    this.child = spawn(WINE, [program, ...args], { env: this.env, detached: true, stdio: 'ignore' });
    this.exited = new Promise((resolve) => this.child.on('exit', (code) => resolve(code)));
  }

  // Ends the client by its quit event; returns its exit code.
  async quit(timeoutMs = 20000) {
    this.helper('quit_client');
    return Promise.race([this.exited, sleep(timeoutMs).then(() => {
      throw new Error('the client did not end after its quit event');
    })]);
  }

  // Ends what is left (the client by its process id, then the prefix's
  // wineserver) and removes the prefix. Safe to call more than once.
  async stop() {
    for (const p of this.programs) {
      if (p.exitCode === null && p.signalCode === null) try { process.kill(-p.pid, 'SIGKILL'); } catch {}
    }
    if (this.child && this.child.exitCode === null && this.child.signalCode === null) {
      try { process.kill(-this.child.pid, 'SIGKILL'); } catch {}
      await Promise.race([this.exited, sleep(5000)]);
    }
    spawnSync(WINESERVER, ['-k'], { env: this.env });
    spawnSync(WINESERVER, ['-w'], { env: this.env, timeout: 20000 });
    fs.rmSync(this.tmp, { recursive: true, force: true });
  }
}

// Runs `body` with a client in a new prefix (not started) that talks to
// `base`; a failure carries the client's log; the client is stopped after.
export async function withClient(name, base, body) {
  const client = new Client(name, base);
  try {
    await body(client);
  } catch (e) {
    e.message += `\n--- zintor.log\n${client.log()}`;
    throw e;
  } finally {
    await client.stop();
  }
}
