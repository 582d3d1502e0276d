// The embedded page in headless chromium against the page server with a
// scripted window state.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startServer, launchBrowser, openPage, reload, pollOnce, saveShot, facts, state, ACCOUNT, FEATURES,
} from "./harness.mjs";

const ORANGE = "rgb(255, 106, 19)", BAD = "rgb(229, 50, 45)", WARN = "rgb(242, 165, 22)";

let server, browser;
before(async () => {
  server = await startServer(state());
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

// The last height the page reported, as the host window would apply it.
function reportedHeight(from = 0) {
  const sizes = server.posts.slice(from).filter((p) => p.route.startsWith("size?h="));
  return sizes.length ? Number(sizes.at(-1).route.slice("size?h=".length)) : 0;
}

const SIGNED_OUT = { login: true, card: false, alert: null, bar: "warn", dot: WARN, conn: "Подключено",
  now: "Войдите в аккаунт" };
const SIGNED_IN = { login: false, card: true, nick: ACCOUNT.nickname, since: "на Velk Vuziv с 5 мар 2024" };
const needed = FEATURES.map((f) => (f.key === "hvci" ? { ...f, required: true } : f));

const STATES = [
  ["signed-out", { account: null }, { ...SIGNED_OUT, button: "Войти через Velk Vuziv", buttonDisabled: false,
    again: false, running: false }],
  ["waiting-login", { account: null, waitingLogin: true }, { ...SIGNED_OUT,
    button: "Подтвердите вход на сайте…", buttonDisabled: true, again: true, running: true }],
  ["signed-out-banned", { account: null, status: "banned", ban: "cheat" }, SIGNED_OUT],
  ["ok", {}, { ...SIGNED_IN, alert: null, bar: "ok", dot: ORANGE, conn: "Подключено", now: "Ждём запуска CS2…" }],
  ["ok-cs2", { cs2: true }, { ...SIGNED_IN, alert: null, bar: "ok", now: "CS2 под защитой" }],
  ["wrong-steam", { status: "wrong_steam" }, { ...SIGNED_IN, alert: "warning", alertTitle: "В Steam другой аккаунт",
    alertText: "Запустите Steam под аккаунтом, которым вошли в Zintor, или выйдите и войдите заново.",
    bar: "warn", dot: WARN, now: "В Steam другой аккаунт" }],
  ["no-steam", { status: "no_steam", steam: null }, { ...SIGNED_IN, alert: "warning", alertTitle: "Запустите Steam",
    alertText: "Zintor проверяет, что вы играете под своим аккаунтом.", bar: "warn", now: "Запустите Steam" }],
  ["banned", { status: "banned", ban: "cheat" }, { ...SIGNED_IN, alert: "bad", alertTitle: "Компьютер заблокирован",
    alertText: "Причина: cheat", bar: "bad", dot: BAD, now: "ПК заблокирован" }],
  ["banned-no-reason", { status: "banned", ban: null }, { alert: "bad", alertTitle: "Компьютер заблокирован",
    alertText: "", bar: "bad" }],
  ["outdated", { status: "outdated" }, { ...SIGNED_IN, alert: "bad", alertTitle: "Velk Zintor устарел",
    alertText: "Скачайте новую версию на сайте Velk Vuziv.", bar: "bad", dot: BAD, now: "Обновите Velk Zintor" }],
  ["insecure", { status: "insecure" }, { ...SIGNED_IN, alert: null, bar: "warn", now: "Включите защиту Windows" }],
  ["other-status", { status: "connecting" }, { alert: null, bar: "warn", now: "Защита не активна" }],
  ["offline", { online: false, cpu: null }, { ...SIGNED_IN, alert: null, bar: "bad", dot: BAD, conn: "Нет связи",
    now: "Проверьте интернет", load: "" }],
  ["offline-signed-out", { online: false, account: null }, { login: true, bar: "bad", conn: "Нет связи",
    now: "Проверьте интернет" }],
  ["long-nickname", { account: { ...ACCOUNT, nickname: "Очень_длинный_ник_игрока_который_не_влезает_в_строку" } },
    { card: true, nick: "Очень_длинный_ник_игрока_который_не_влезает_в_строку", bar: "ok" }],
  ["needed-protections", { security: needed }, { ...SIGNED_IN, bar: "ok",
    title: "Защита Windows — нужна в строгих лобби и турнирах",
    chips: ["on:Secure Boot", "on:TPM 2.0", "needed:Целостность памяти — для строгого античита",
      "off:IOMMU — защита от DMA", "help:Как включить →"] }],
];

test("every window state shows its panels, alert, texts and status bar; screenshots at 96 and 144 DPI", async () => {
  for (const scale of [1, 1.5]) {
    const page = await openPage(browser, server.url, { scale });
    for (const [name, fields, want] of STATES) {
      server.setState(state(fields));
      const from = server.posts.length;
      await reload(page);
      const seen = await facts(page);
      for (const [key, value] of Object.entries(want)) {
        assert.deepEqual(seen[key], value, `${name} at scale ${scale}: ${key}`);
      }
      // Size the viewport as the host window would after the page's report.
      await server.waitPost((r) => r.startsWith("size?h="), from);
      await page.waitForTimeout(100);
      const height = Math.min(640, Math.max(200, reportedHeight()));
      await page.setViewportSize({ width: 470, height });
      await saveShot(page, `${name}-${scale === 1 ? 96 : 144}dpi`);
      await page.setViewportSize({ width: 470, height: 640 });
    }
    await page.context().close();
  }
});

test("protections without a required one: chips on and off, no help chip, the plain title", async () => {
  const page = await openPage(browser, server.url);
  server.setState(state());
  await reload(page);
  const seen = await facts(page);
  assert.equal(seen.title, "Рекомендуемая защита Windows");
  assert.deepEqual(seen.chips, ["on:Secure Boot", "on:TPM 2.0", "off:Целостность памяти", "off:IOMMU — защита от DMA"]);
  const colours = await page.evaluate(() => [...document.querySelectorAll(".chip circle")]
    .map((c) => getComputedStyle(c).fill));
  assert.deepEqual(colours, [ORANGE, ORANGE, "rgb(197, 200, 206)", "rgb(197, 200, 206)"]);
  await page.context().close();
});

test("the load text shows CPU and memory", async () => {
  const page = await openPage(browser, server.url);
  for (const [cpu, mem, want] of [
    [0.004, 87.4, "<0.01% · 87 МБ"],
    [1.5, 87.5, "1.50% · 88 МБ"],
    [0, 0, "<0.01% · 0 МБ"],
    [12.345, 1024.49, "12.35% · 1024 МБ"],
    [null, 87.4, ""],
  ]) {
    server.setState(state({ cpu, mem }));
    await reload(page);
    assert.equal((await facts(page)).load, want, `cpu ${cpu}, mem ${mem}`);
  }
  await page.context().close();
});

test("the since line reads the date in local time", async () => {
  const page = await openPage(browser, server.url);
  for (const [since, want] of [
    ["2024-03-05T09:00:00Z", "на Velk Vuziv с 5 мар 2024"],
    ["2024-03-04T22:30:00Z", "на Velk Vuziv с 5 мар 2024"],  // 01:30 in Moscow
    ["2024-12-31T21:30:00Z", "на Velk Vuziv с 1 янв 2025"],
    ["2023-05-20T12:00:00Z", "на Velk Vuziv с 20 мая 2023"],
    ["", ""],
    [null, ""],
    ["not a date", ""],
  ]) {
    server.setState(state({ account: { ...ACCOUNT, since } }));
    await reload(page);
    assert.equal((await facts(page)).since, want, `since ${since}`);
  }
  await page.context().close();
});

test("nicknames, ban reasons and protection names are shown as text, never as markup", async () => {
  const page = await openPage(browser, server.url);
  const evil = '<img src=x onerror="window.__hit=1"><b>x</b>';
  server.setState(state({
    status: "banned",
    ban: evil,
    account: { ...ACCOUNT, nickname: evil },
    security: [{ key: "sb", name: evil, ok: false, required: true }],
  }));
  await reload(page);
  await page.waitForTimeout(300);
  const seen = await facts(page);
  assert.equal(seen.nick, evil);
  assert.equal(seen.alertText, "Причина: " + evil);
  assert.deepEqual(seen.chips, [`needed:${evil} — для строгого античита`, "help:Как включить →"]);
  const found = await page.evaluate(() => ({
    hit: window.__hit ?? null,
    images: document.querySelectorAll("img").length,
    bold: document.querySelectorAll("main b").length,
  }));
  assert.deepEqual(found, { hit: null, images: 2, bold: 1 });  // logo, avatar; the alert's title
  await page.context().close();
});

test("waiting for the sign-in ends in place when waitingLogin turns false", async () => {
  server.setState(state({ account: null, waitingLogin: true }));
  const page = await openPage(browser, server.url);
  assert.equal((await facts(page)).button, "Подтвердите вход на сайте…");
  server.setState(state({ account: null, waitingLogin: false }));
  await page.waitForFunction(() => document.getElementById("signin").textContent === "Войти через Velk Vuziv");
  const seen = await facts(page);
  assert.deepEqual([seen.buttonDisabled, seen.again, seen.running], [false, false, false]);
  // Signing in swaps the panel for the account card without a reload.
  server.setState(state());
  await page.waitForFunction(() => !document.getElementById("card").hidden);
  assert.equal((await facts(page)).login, false);
  await page.context().close();
});

test("a failed poll leaves the page as it was", async () => {
  server.setState(state({ status: "wrong_steam" }));
  const page = await openPage(browser, server.url, { clock: true });
  const before = await facts(page);
  for (const broken of ["{", "null", "nf", ""]) {
    server.setState(broken);
    await pollOnce(page);
    assert.deepEqual(await facts(page), before, `state ${JSON.stringify(broken)}`);
  }
  await page.context().close();
});

test("the chip row is rebuilt only when the protection list changes", async () => {
  server.setState(state());
  const page = await openPage(browser, server.url, { clock: true });
  const poll = () => pollOnce(page);
  await page.evaluate(() => { document.querySelector(".chip").dataset.mark = "1"; });
  server.setState(state({ cpu: 3.2, status: "insecure" }));
  await poll();
  assert.equal(await page.evaluate(() => document.querySelector(".chip").dataset.mark ?? null), "1");
  server.setState(state({ status: "insecure", security: needed }));
  await poll();
  assert.equal(await page.evaluate(() => document.querySelector(".chip").dataset.mark ?? null), null);
  assert.equal((await facts(page)).chips.length, 5);
  await page.context().close();
});

// Requests the page made since the clock was installed, as "METHOD route".
function recorder(page) {
  const seen = [];
  page.on("request", (r) => seen.push(`${r.method()} ${r.url().split("/").pop()}`));
  return seen;
}

test("the actions post their routes and poll as they should", async () => {
  server.setState(state({ account: null }));
  const page = await openPage(browser, server.url, { clock: true });
  const requests = recorder(page);

  let from = server.posts.length;
  await page.click("#logo");
  await server.waitPost((r) => r === "open-site", from);
  requests.length = 0;

  // The big button posts login and polls once the answer is in.
  from = server.posts.length;
  server.setState(state({ account: null, waitingLogin: true }));
  const polled = page.waitForResponse((r) => r.url().endsWith("/state"));
  await page.click("#signin");
  await server.waitPost((r) => r === "login", from);
  await polled;
  await page.waitForFunction(() => document.getElementById("signin").disabled);
  assert.deepEqual(requests.filter((r) => !r.includes("size")), ["POST login", "GET state"]);

  // The "again" link posts login and nothing more.
  requests.length = 0;
  from = server.posts.length;
  await page.click("#again");
  await server.waitPost((r) => r === "login", from);
  await page.waitForTimeout(200);
  assert.deepEqual(requests.filter((r) => !r.includes("size")), ["POST login"]);

  // Logout polls 600 ms after its answer, not before.
  server.setState(state({ security: needed }));
  await pollOnce(page);
  await page.waitForFunction(() => !document.getElementById("card").hidden);
  requests.length = 0;
  from = server.posts.length;
  const answered = page.waitForResponse((r) => r.url().endsWith("/logout"));
  await page.click("#logout");
  await answered;
  await server.waitPost((r) => r === "logout", from);
  await page.clock.runFor(500);
  await page.waitForTimeout(100);
  assert.deepEqual(requests.filter((r) => !r.includes("size")), ["POST logout"]);
  await pollOnce(page, 100);

  // The help chip posts open-help.
  from = server.posts.length;
  await page.click(".chip.help");
  await server.waitPost((r) => r === "open-help", from);

  const routes = server.posts.map((p) => p.route).filter((r) => !r.startsWith("size"));
  assert.deepEqual(routes.slice(-5), ["open-site", "login", "login", "logout", "open-help"]);
  assert.ok(server.posts.every((p) => p.body === ""), "no post carries a body");
  await page.context().close();
});

test("the height report fires once per change of more than 2 px", async () => {
  server.setState(state());
  const from = server.posts.length;
  const page = await openPage(browser, server.url, { clock: true });
  const sizes = () => server.posts.slice(from).filter((p) => p.route.startsWith("size?h=")).map((p) => Number(p.route.slice(7)));
  const needed = () => page.evaluate(() => Math.ceil(document.querySelector(".top").getBoundingClientRect().height +
    document.getElementById("stack").getBoundingClientRect().height + 32 +
    document.getElementById("bar").getBoundingClientRect().height));
  const settle = () => page.waitForTimeout(200);

  const first = await needed();
  await server.waitPost((r) => r === `size?h=${first}`, from);
  const grow = (px) => page.evaluate((v) => { document.getElementById("stack").lastElementChild.style.paddingBottom = v + "px"; }, px);

  const steps = [[2, false], [3, true], [4, false], [5, false], [7, true], [5, false], [4, true], [0, true]];
  let expected = sizes().length;
  for (const [px, reported] of steps) {
    await grow(px);
    await settle();
    if (reported) {
      expected += 1;
      await server.waitPost((r) => r === `size?h=${first + px}`, from + 1);
    }
    assert.equal(sizes().length, expected, `padding ${px}: ${JSON.stringify(sizes())}`);
  }
  // Polls with an unchanged page report nothing new.
  for (let i = 0; i < 3; i++) await pollOnce(page);
  await settle();
  assert.equal(sizes().length, expected);
  // A new alert makes the page taller: one report of the new height.
  server.setState(state({ status: "banned", ban: "cheat" }));
  await pollOnce(page);
  await settle();
  const taller = await needed();
  assert.ok(taller > first + 2);
  await server.waitPost((r) => r === `size?h=${taller}`, from);
  assert.equal(sizes().length, expected + 1);
  await page.context().close();
});

test("the page declares its title, language, icon and fonts, and loads nothing from outside", async () => {
  const page = await openPage(browser, server.url);
  const outside = [];
  page.on("request", (r) => { if (!r.url().startsWith(server.url) && !r.url().startsWith("data:")) outside.push(r.url()); });
  await reload(page);
  const head = await page.evaluate(async () => {
    await document.fonts.ready;
    return {
      title: document.title,
      lang: document.documentElement.lang,
      icon: document.querySelector("link[rel=icon]").getAttribute("href"),
      fonts: [...document.fonts].filter((f) => f.status === "loaded").map((f) => `${f.family} ${f.weight}`).sort(),
      logo: [document.getElementById("logo").naturalWidth, document.getElementById("logo").alt,
        document.getElementById("logo").title],
    };
  });
  assert.equal(head.title, "Velk Zintor");
  assert.equal(head.lang, "ru");
  assert.equal(head.icon, "icon.svg");
  assert.ok(head.fonts.includes('"Exo 2" 500 800') || head.fonts.includes("Exo 2 500 800"), head.fonts.join());
  assert.ok(head.fonts.some((f) => f.startsWith("Golos") || f.startsWith('"Golos"')), head.fonts.join());
  assert.ok(head.fonts.some((f) => f.includes("Tektur")), head.fonts.join());
  assert.deepEqual(head.logo, [1414, "Velk Vuziv", "Открыть Velk Vuziv"]);
  assert.deepEqual(outside, []);
  await page.context().close();
});

test("the layout keeps its sizes, gaps and colours", async () => {
  const check = async (fields, rows) => {
    server.setState(state(fields));
    const page = await openPage(browser, server.url);
    const got = await page.evaluate((list) => list.map(([selector, property]) => {
      const el = document.querySelector(selector);
      const box = el.getBoundingClientRect();
      const css = getComputedStyle(el);
      const left = (s) => document.querySelector(s).getBoundingClientRect();
      switch (property) {
        case "size": return `${Math.round(box.width * 10) / 10}x${Math.round(box.height * 10) / 10}`;
        case "height": return Math.round(box.height * 10) / 10;
        case "after-logo": return Math.round(box.left - left(".logo").right);
        case "top-gap": {
          let before = el.previousElementSibling;
          while (before.hidden) before = before.previousElementSibling;
          return Math.round(box.top - before.getBoundingClientRect().bottom);
        }
        case "inset": return `${Math.round(box.left)},${Math.round(box.top - left(".top").bottom)}`;
        default: return css[property];
      }
    }), rows.map(([s, p]) => [s, p]));
    rows.forEach(([selector, property, want], i) => assert.equal(got[i], want, `${selector} ${property}`));
    await page.context().close();
  };
  await check({ account: null, waitingLogin: true }, [
    [".top", "height", 56],
    [".top", "backgroundColor", "rgb(15, 16, 18)"],
    [".top", "borderBottomColor", ORANGE],
    [".top", "borderBottomWidth", "3px"],
    [".logo", "height", 20],
    [".tab", "after-logo", 14],
    [".tab", "backgroundColor", ORANGE],
    [".tab", "fontWeight", "800"],
    [".tab", "letterSpacing", "0.9px"],
    ["body", "backgroundColor", "rgb(243, 244, 246)"],
    ["body", "color", "rgb(18, 20, 23)"],
    ["body", "userSelect", "none"],
    ["#login", "inset", "16,16"],
    ["#login .shield", "size", "44x50"],
    ["#login h1", "fontSize", "22px"],
    ["#login p", "color", "rgb(185, 190, 198)"],
    ["#signin", "height", 48],
    ["#again", "color", "rgb(255, 138, 66)"],
    ["#security", "top-gap", 12],
    [".chip", "height", 30],
    [".chip svg", "size", "16x16"],
    [".bar", "height", 44],
    [".bar", "backgroundColor", "rgb(15, 16, 18)"],
    [".dot", "size", "9x9"],
    [".sep", "size", "1x16"],
    [".load", "fontSize", "12px"],
    [".load", "fontVariantNumeric", "tabular-nums"],
  ]);
  const long = "Очень_длинный_ник_игрока_который_не_влезает_в_одну_строку_карточки";
  await check({ status: "banned", ban: "cheat", account: { ...ACCOUNT, nickname: long } }, [
    ["#card", "inset", "16,16"],
    ["#card", "backgroundColor", "rgb(255, 255, 255)"],
    ["#card", "borderTopColor", "rgb(227, 229, 233)"],
    [".avatar", "size", "56x56"],
    [".nick", "height", 23.8],
    [".nick", "textOverflow", "ellipsis"],
    ["#logout", "height", 32],
    ["#alert", "top-gap", 12],
    ["#security", "top-gap", 12],
    ["#alert", "borderLeftWidth", "4px"],
    ["#alert", "borderLeftColor", BAD],
    ["#alert", "backgroundColor", "rgb(253, 236, 236)"],
  ]);
});
