// Runs a Windows program of the build under scripts/wine-exec (a fresh Wine
// prefix per run) and collects its output lines. The run is ended by its
// process group when it overstays.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const HELPERS = path.join(ROOT, 'build/win/helpers');

// The Windows form (drive Z:) of a Unix path.
export const winPath = (p) => 'Z:' + p.replaceAll('/', '\\');

export function runWindows(exe, args, { timeoutMs = 120000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(path.join(ROOT, 'scripts/wine-exec'), [exe, ...args], {
      detached: true, stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '', stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => {
      try { process.kill(-child.pid, 'SIGKILL'); } catch {}
      reject(new Error(`${path.basename(exe)} did not finish in ${timeoutMs} ms\n${stdout}\n${stderr}`));
    }, timeoutMs);
    child.on('error', (e) => { clearTimeout(timer); reject(e); });
    child.on('close', (code) => {
      clearTimeout(timer);
      resolve({ code, stdout, stderr, lines: stdout.split('\n').filter((l) => l.trim()) });
    });
  });
}
