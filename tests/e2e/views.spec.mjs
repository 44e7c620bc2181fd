// Section views loaded on first use: "Loading…", the retries at 300, 1,000
// and 2,500 ms with the reimport parameter, the crash screens.
import { assert, eventually, hostCalls, installHostDouble, openApp } from "./helpers.mjs";

export default [
  {
    name: "a view that fails to load four times ends in the load-failure crash screen",
    async run(t) {
      await installHostDouble(t);
      const requests = [];
      await t.page.route(/\/chunks\/LoansView-[^/]*\.js/, (route) => {
        requests.push(new URL(route.request().url()));
        return route.abort();
      });
      await t.page.clock.install({ time: new Date("2026-03-02T09:00:00+11:00") });
      await openApp(t);
      requests.length = 0; // the idle preloader may have tried it already
      await t.page.click('.sidebar [data-section="loans"]');
      await t.page.waitForSelector('.main :text("Loading…")');
      for (const step of [300, 1000, 2500]) {
        await t.page.waitForTimeout(50);
        await t.page.clock.runFor(step);
      }
      await t.page.waitForSelector('h1:text("Couldn\'t load that screen")');
      assert.equal(await t.page.locator(".frame").count(), 0, "the whole window is replaced");
      assert.equal((await t.page.textContent(".crash button")).trim(), "Reload");
      // The idle preloader may also have asked for the plain address; the three
      // retries carry the reimport parameter.
      const reimports = requests.map((u) => u.searchParams.get("reimport")).filter((r) => r !== null);
      assert.equal(reimports.length, 3);
      for (const r of reimports) assert.match(r, /^\d+-\d+$/);
      assert.equal(new Set(reimports).size, 3, "each retry asks for a fresh address");
      const logged = (await hostCalls(t, "log_error")).map((c) => JSON.parse(c.args.entry));
      assert.equal(logged.length, 1);
      assert.equal(logged[0].source, "view-crash");
      assert.match(logged[0].msg, /dynamically imported module/i);
    },
  },
  {
    name: "a view that loads on a retry shows normally",
    async run(t) {
      let failures = 1;
      await t.page.route(/\/chunks\/ReceiptsView-[^/]*\.js/, (route) => (failures-- > 0 ? route.abort() : route.continue()));
      await t.page.clock.install({ time: new Date("2026-03-02T09:00:00+11:00") });
      await openApp(t);
      failures = 1;
      await t.page.click('.sidebar [data-section="receipts"]');
      await t.page.waitForTimeout(50);
      await t.page.clock.runFor(300);
      await t.page.waitForSelector('.main h1:text("Receipts")');
    },
  },
  {
    name: "a view that throws while drawing shows \"Something went wrong\" and logs the component trace",
    async run(t) {
      await installHostDouble(t);
      await t.page.route(/\/chunks\/InsightsView-[^/]*\.js/, (route) =>
        route.fulfill({
          contentType: "text/javascript",
          body: 'export default function InsightsView() { throw new Error("figures missing"); }',
        }),
      );
      await openApp(t);
      await t.page.click('.sidebar [data-section="insights"]');
      await t.page.waitForSelector('h1:text("Something went wrong")');
      assert.equal(
        await t.page.textContent(".crash p"),
        "Your data is safe. It's saved on every change. A crash report was written to the local error log (Settings → Report a problem).",
      );
      assert.equal((await t.page.textContent(".crash button")).trim(), "Restart Tolvar");
      const entry = JSON.parse((await hostCalls(t, "log_error"))[0].args.entry);
      assert.equal(entry.source, "view-crash");
      assert.equal(entry.msg, "figures missing");
      await t.page.click(".crash button");
      await t.page.waitForSelector(".frame .view-title");
    },
  },
  {
    name: "every section view is preloaded at idle time, on the timer where idle callbacks are missing",
    async run(t) {
      // WebKitGTK has no requestIdleCallback: the timer path is the one that runs there.
      await t.page.addInitScript(() => {
        delete window.requestIdleCallback;
        delete window.cancelIdleCallback;
      });
      const views = new Set();
      t.page.on("request", (r) => {
        const m = /\/chunks\/(\w+View)-[^/]*\.js$/.exec(new URL(r.url()).pathname);
        if (m) views.add(m[1]);
      });
      await openApp(t);
      await eventually(() => views.size === 10, 8000, "all ten views requested");
      await eventually(async () => (await t.page.evaluate(() => window.__tolvarShell.loadedViews().length)) === 10, 3000, "all ten views loaded");
      assert.equal(await t.page.evaluate(() => typeof window.requestIdleCallback), "undefined");
      // Opening a preloaded view shows it without "Loading…".
      await t.page.evaluate(() => {
        window.__sawLoading = false;
        new MutationObserver(() => {
          if (document.querySelector(".view-loading")) window.__sawLoading = true;
        }).observe(document.querySelector(".main"), { childList: true, subtree: true });
      });
      await t.page.click('.sidebar [data-section="budgets"]');
      await t.page.waitForSelector('.main h1:text("Budget caps")');
      assert.equal(await t.page.evaluate(() => window.__sawLoading), false);
    },
  },
];
