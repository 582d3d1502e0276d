// Development aid: a small server with the page server's contract, for work
// on the page without a native build. `node standin.mjs STATE_FILE` prints
// "url <address>", answers "state" with the file's text read at each request,
// prints "post <route> <body>" for every POST and ends when stdin closes.
import { createServer } from "node:http";
import { randomBytes } from "node:crypto";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const pageDir = join(dirname(fileURLToPath(import.meta.url)), "../../src/ui/page");
const stateFile = process.argv[2];
const token = randomBytes(12).toString("hex");
const files = new Map();
(function walk(dir, prefix) {
  for (const name of readdirSync(dir)) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) walk(full, prefix + name + "/");
    else files.set((prefix + name).toLowerCase(), full);
  }
})(pageDir, "");
files.set("", join(pageDir, "index.html"));
const types = { ".html": "text/html; charset=utf-8", ".svg": "image/svg+xml", ".woff2": "font/woff2" };
const actions = new Set(["login", "logout", "open-site", "open-help", "close", "size"]);

const server = createServer((req, res) => {
  const reply = (code, type, body) => {
    res.writeHead(code, { "Content-Type": type, "Cache-Control": "no-store", Connection: "close" });
    res.end(body);
  };
  const prefix = "/" + token + "/";
  if (!req.url.startsWith(prefix)) return reply(404, "text/plain", "nf");
  const full = decodeURIComponent(req.url.slice(prefix.length));
  const route = full.split("?")[0];
  let body = "";
  req.on("data", (chunk) => (body += chunk));
  req.on("end", () => {
    if (req.method === "POST") process.stdout.write(`post ${full} ${body}\n`);
    if (route === "state") return reply(200, "application/json", readFileSync(stateFile));
    if (actions.has(route) && req.method === "POST") return reply(200, "text/plain", "");
    const file = files.get(route.toLowerCase());
    if (file) {
      const ext = file.slice(file.lastIndexOf(".")).toLowerCase();
      return reply(200, types[ext] ?? "application/octet-stream", readFileSync(file));
    }
    reply(404, "text/plain", "nf");
  });
});
server.listen(0, "127.0.0.1", () => {
  process.stdout.write(`url http://127.0.0.1:${server.address().port}/${token}/\n`);
});
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
