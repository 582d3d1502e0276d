// Shared by the page tests: the page server with a scripted state file,
// Debian's chromium driven by playwright-core, and the window states.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync, mkdirSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const SHOTS = join(ROOT, "build", "page-shots");

// The page server program (the real loopback server with the embedded page):
// VELKZINTOR_PAGE_SERVER, else the native build's.
function serverCommand() {
  const given = process.env.VELKZINTOR_PAGE_SERVER;
  if (given) return [given];
  const built = join(ROOT, "build", "native", "tests", "ui_page_server");
  if (!existsSync(built)) {
    throw new Error(`no page server at ${built}: build the native preset first ` +
      "(cmake --preset native && cmake --build --preset native) or set VELKZINTOR_PAGE_SERVER");
  }
  return [built];
}

// Starts the server on a state file. posts holds { route, body } of every
// POST the server received, in order; route is what followed the token.
export async function startServer(state) {
  const dir = mkdtempSync(join(tmpdir(), "vz-page-"));
  const file = join(dir, "state.json");
  const setState = (value) => writeFileSync(file, typeof value === "string" ? value : JSON.stringify(value));
  setState(state);
  const [program, ...args] = serverCommand();
  const child = spawn(program, [...args, file], { stdio: ["pipe", "pipe", "inherit"] });
  const posts = [];
  const waiters = new Set();
  const lines = createInterface({ input: child.stdout });
  const url = await new Promise((resolveUrl, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`page server ended with ${code} before its url`)));
    lines.on("line", (line) => {
      const m = /^url (\S+)$/.exec(line);
      if (m) return resolveUrl(m[1]);
      const p = /^post (\S*) ?(.*)$/.exec(line);
      if (!p) return;
      posts.push({ route: p[1], body: p[2] });
      for (const w of waiters) w();
    });
  });
  child.removeAllListeners("exit");
  return {
    url,
    posts,
    setState,
    // Resolves with the first post (at index from or later) that matches.
    async waitPost(match, from = 0, timeout = 5000) {
      const find = () => posts.slice(from).find((p) => match(p.route));
      if (find()) return find();
      return new Promise((resolveWait, reject) => {
        const timer = setTimeout(() => {
          waiters.delete(check);
          reject(new Error("no matching post; posts: " + JSON.stringify(posts.slice(from))));
        }, timeout);
        const check = () => {
          const hit = find();
          if (!hit) return;
          clearTimeout(timer);
          waiters.delete(check);
          resolveWait(hit);
        };
        waiters.add(check);
      });
    },
    async stop() {
      child.stdin.end();
      if (child.exitCode === null) await new Promise((r) => child.once("exit", r));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

function chromiumPath() {
  const found = execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser || true"])
    .toString().trim();
  if (!found) throw new Error("chromium is not on PATH (scripts/setup installs Debian's chromium)");
  return found;
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--font-render-hinting=none"],
  });
}

const CLOCK_START = Date.parse("2026-06-01T12:00:00Z");

// A page as the host window shows it: 470 logical pixels wide, at 96 DPI
// (scale 1) or 144 DPI (scale 1.5), in Moscow time.
export async function openPage(browser, url, { scale = 1, clock = false } = {}) {
  const context = await browser.newContext({
    viewport: { width: 470, height: 640 },
    deviceScaleFactor: scale,
    timezoneId: "Europe/Moscow",
    locale: "ru-RU",
  });
  const page = await context.newPage();
  if (clock) {
    // Paused: timers run only when a test moves the clock on.
    await page.clock.install({ time: CLOCK_START });
    await page.clock.pauseAt(CLOCK_START + 1000);
  }
  await page.goto(url);
  await shown(page);
  return page;
}

// Waits until the first answer of "state" is on screen and the fonts are in.
export async function shown(page) {
  await page.waitForFunction(() => document.getElementById("conn").textContent !== "Подключение…");
  await page.evaluate(() => document.fonts.ready);
}

// Moves a paused page clock on by ms and waits for the "state" answer of
// the poll that this starts.
export async function pollOnce(page, ms = 1500) {
  const answered = page.waitForResponse((r) => r.url().endsWith("/state"));
  await page.clock.runFor(ms);
  await answered;
  await page.waitForTimeout(50);
}

// Loads the page again (its first poll reads the state file anew).
export async function reload(page) {
  await page.reload();
  await shown(page);
}

export function saveShot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  return page.screenshot({ path: join(SHOTS, name + ".png") });
}

export const FEATURES = [
  { key: "sb", name: "Secure Boot", ok: true, required: false },
  { key: "tpm", name: "TPM 2.0", ok: true, required: false },
  { key: "hvci", name: "Целостность памяти", ok: false, required: false },
  { key: "dma", name: "IOMMU — защита от DMA", ok: false, required: false },
];

// A small avatar picture that needs no network.
export const AVATAR = "data:image/svg+xml," + encodeURIComponent(
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 56 56"><rect width="56" height="56" fill="#2d5b8a"/>' +
  '<circle cx="28" cy="22" r="11" fill="#f1c9a5"/><path d="M8 56c2-13 10-19 20-19s18 6 20 19Z" fill="#f1c9a5"/></svg>');

export const ACCOUNT = {
  nickname: "Kirill_Frost",
  avatar: AVATAR,
  since: "2024-03-05T09:00:00Z",
  steam: "76561197960287930",
};

export function state(fields = {}) {
  return {
    status: "ok",
    ban: null,
    steam: { id: "76561197960287930", name: "Kirill", avatar: false },
    cs2: false,
    online: true,
    lastBeat: 4,
    beats: 27,
    registered: true,
    cpu: 0.42,
    mem: 61.3,
    version: "1.0.0",
    account: ACCOUNT,
    waitingLogin: false,
    security: FEATURES,
    ...fields,
  };
}

// What a test reads back from the page.
export function facts(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const visible = (el) => !el.hidden && el.getClientRects().length > 0;
    return {
      login: visible($("login")),
      card: visible($("card")),
      alert: visible($("alert")) ? $("alert").className.replace("alert ", "") : null,
      alertTitle: $("alert-title").textContent,
      alertText: $("alert-text").textContent,
      button: $("signin").textContent,
      buttonDisabled: $("signin").disabled,
      again: visible($("again")),
      running: getComputedStyle($("login"), "::after").content !== "none",
      nick: $("nick").textContent,
      since: $("since").textContent,
      bar: $("bar").dataset.state,
      dot: getComputedStyle(document.querySelector(".dot")).backgroundColor,
      conn: $("conn").textContent,
      now: $("now").textContent,
      load: $("load").textContent,
      title: $("security-title").textContent,
      chips: [...document.querySelectorAll(".chip")].map((c) => `${c.className.replace("chip ", "")}:${c.textContent}`),
    };
  });
}
