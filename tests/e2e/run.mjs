#!/usr/bin/env node
// Runs the browser tests: serves dist/ on a free loopback port (the same
// server and content policy as `make serve`), launches Debian's Chromium from
// PATH through playwright-core, and runs every tests/e2e/*.spec.mjs. Each
// spec exports a list of { name, run(t) } cases; each case gets its own
// browser context, so storage never leaks between cases.
//   node tests/e2e/run.mjs [filter]   runs the cases whose "spec: name" contains filter
import { existsSync, readdirSync } from "node:fs";
import os from "node:os";
import { delimiter, dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";
import { startServer } from "../../tools/serve.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, "..", "..");
const filter = process.argv[2] ?? "";
const PARALLEL = Number(process.env.E2E_JOBS ?? Math.min(6, Math.max(2, os.availableParallelism() - 1)));

function findChromium() {
  for (const name of ["chromium", "chromium-browser"]) {
    for (const dir of (process.env.PATH ?? "").split(delimiter)) {
      const p = join(dir, name);
      if (dir && existsSync(p)) return p;
    }
  }
  throw new Error("Chromium was not found on PATH (Debian package: chromium)");
}

if (!existsSync(join(root, "dist", "index.html"))) {
  console.error("dist/ is missing: run make web first");
  process.exit(1);
}

const server = await startServer(0);
const baseURL = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({ executablePath: findChromium(), args: ["--no-sandbox"] });

const cases = [];
for (const file of readdirSync(here).filter((f) => f.endsWith(".spec.mjs")).sort()) {
  const mod = await import(pathToFileURL(join(here, file)).href);
  const spec = file.replace(/\.spec\.mjs$/, "");
  for (const c of mod.default) {
    const title = `${spec}: ${c.name}`;
    if (title.includes(filter)) cases.push({ title, ...c });
  }
}

async function runCase(c) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, ...(c.context ?? {}) });
  const errors = [];
  const t = {
    baseURL,
    context,
    page: await context.newPage(),
    errors,
  };
  t.page.on("pageerror", (e) => errors.push(e.message));
  const started = Date.now();
  try {
    await Promise.race([
      c.run(t),
      new Promise((_, reject) => setTimeout(() => reject(new Error("timed out after 20 s")), 20_000)),
    ]);
    return { title: c.title, ok: true, ms: Date.now() - started };
  } catch (e) {
    return { title: c.title, ok: false, ms: Date.now() - started, error: e?.stack ?? String(e) };
  } finally {
    await context.close().catch(() => {});
  }
}

const results = [];
const report = (r) => {
  results.push(r);
  console.log(`${r.ok ? "ok  " : "FAIL"} ${r.title} (${r.ms} ms)`);
  if (!r.ok) console.log(r.error.replace(/^/gm, "     "));
};
// Cases marked `alone` (ones that watch the page's main thread) run after the
// others, one at a time, so other pages do not compete for the processor.
const together = cases.filter((c) => !c.alone);
let next = 0;
await Promise.all(
  Array.from({ length: Math.min(PARALLEL, together.length) }, async () => {
    while (next < together.length) report(await runCase(together[next++]));
  }),
);
for (const c of cases.filter((c) => c.alone)) report(await runCase(c));

await browser.close();
server.close();
const failed = results.filter((r) => !r.ok).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed || !results.length ? 1 : 0);
