// The frame in a plain browser: no host, the opening text while the engine
// loads, the side bar in order, navigation, the phone layout.
import { assert, currentSection, eventually, installHostDouble, openApp, settlesTo } from "./helpers.mjs";

const SIDEBAR = ["Overview", "Transactions", "Insights", "Receipts", "Investments", "Loans", "Budget caps", "Tax"];

export default [
  {
    name: "opening text while the engine loads, then the frame with the host absent",
    async run(t) {
      let release;
      const held = new Promise((r) => (release = r));
      await t.page.route("**/engine/tolvar_engine.wasm", async (route) => {
        await held;
        await route.continue();
      });
      await t.page.goto(t.baseURL);
      await t.page.waitForSelector("text=Opening Tolvar…");
      assert.equal((await t.page.textContent("#root")).trim(), "Opening Tolvar…");
      release();
      await t.page.waitForSelector(".frame .view-title");
      assert.equal(await t.page.getAttribute("html", "data-host"), "absent");
      const labels = await t.page.$$eval(".sidebar nav .nav-label", (els) => els.map((e) => e.textContent));
      assert.deepEqual(labels, SIDEBAR);
      const lower = await t.page.$$eval(".sidebar .nav-lower button", (els) => els.map((e) => e.textContent.trim()));
      assert.deepEqual(lower, ["Unassigned", "Inbox", "Settings", "vdev"]);
      assert.equal(await currentSection(t), "dashboard");
      assert.equal(await t.page.textContent(".main h1"), "Overview");
      assert.deepEqual(t.errors, []);
    },
  },
  {
    name: "navigation marks the current section and shows its title; unknown ids show the Overview",
    async run(t) {
      await openApp(t);
      await t.page.click('.sidebar [data-section="loans"]');
      await t.page.waitForSelector('.main h1:text("Loans")');
      assert.equal(await currentSection(t), "loans");
      assert.equal(await t.page.locator('.sidebar [aria-current="page"]').count(), 1);
      await t.page.click('.sidebar [data-section="settings"]');
      await t.page.waitForSelector('.main h1:text("Settings")');
      await t.page.evaluate(() => window.__tolvarShell.services.navigate("nowhere", { a: 1 }));
      await t.page.waitForSelector('.main h1:text("Overview")');
      assert.equal(await currentSection(t), "dashboard");
    },
  },
  {
    name: "every control has an accessible name",
    async run(t) {
      await openApp(t);
      const unnamed = await t.page.$$eval("button, a, input, [role=switch]", (els) =>
        els
          .filter((e) => !(e.getAttribute("aria-label") || e.textContent.trim() || e.getAttribute("title")))
          .map((e) => e.outerHTML),
      );
      assert.deepEqual(unnamed, []);
      assert.equal(await t.page.getAttribute(".theme-switch", "aria-label"), "Switch to dark mode");
      await t.page.click(".theme-switch");
      assert.equal(await t.page.getAttribute("html", "data-theme"), "dark");
      assert.equal(await t.page.getAttribute(".theme-switch", "title"), "Switch to light mode");
      assert.equal(await t.page.evaluate(() => localStorage.getItem("tolvar_theme")), "dark");
    },
  },
  {
    name: "phone layout: tab bar, the More panel, Escape and the back action close it",
    context: { viewport: { width: 390, height: 800 }, hasTouch: true },
    async run(t) {
      await openApp(t);
      assert.equal(await t.page.isVisible(".sidebar"), false);
      const tabs = await t.page.$$eval(".tabbar .nav-label", (els) => els.map((e) => e.textContent));
      assert.deepEqual(tabs, ["Transactions", "Receipts", "Overview", "Budget caps", "Settings"]);
      assert.equal(await t.page.getAttribute(".more-handle", "aria-label"), "More");
      await t.page.click(".more-handle");
      const more = await t.page.$$eval(".more-panel .nav-label", (els) => els.map((e) => e.textContent));
      assert.deepEqual(more, ["Unassigned", "Inbox", "Insights", "Investments", "Loans", "Tax"]);
      assert.equal((await t.page.textContent(".more-theme")).trim(), "Dark mode");
      await t.page.keyboard.press("Escape");
      await t.page.waitForSelector(".more-panel", { state: "detached" });
      await settlesTo(t, () => document.activeElement?.className, "more-handle", "focus returns to the handle");

      await t.page.click(".more-handle");
      await t.page.goBack();
      await t.page.waitForSelector(".more-panel", { state: "detached" });
      assert.equal(await t.page.isVisible(".tabbar"), true, "the back action stays in the application");

      await t.page.click(".more-handle");
      await t.page.click('.more-panel [data-section="reports"]');
      await t.page.waitForSelector('.main h1:text("Tax")');
      await t.page.waitForSelector(".more-panel", { state: "detached" });
      assert.equal(await t.page.locator('.tabbar [aria-current="page"]').count(), 0, "Tax is not on the tab bar");

      // A swipe in from the right edge opens the panel.
      const cdp = await t.context.newCDPSession(t.page);
      const touch = (type, x) =>
        cdp.send("Input.dispatchTouchEvent", { type, touchPoints: type === "touchEnd" ? [] : [{ x, y: 300 }] });
      await touch("touchStart", 385);
      await touch("touchMove", 360);
      await touch("touchMove", 300);
      await touch("touchEnd", 300);
      await eventually(() => t.page.isVisible(".more-panel"), 2000, "the swipe opening the panel");
    },
  },
  {
    name: "a navigation made as soon as the shell is there is kept",
    async run(t) {
      await t.page.addInitScript(() => {
        const poll = () => {
          if (!window.__tolvarShell) return void setTimeout(poll, 0);
          window.__tolvarShell.services.navigate("loans");
        };
        poll();
      });
      await openApp(t);
      await t.page.waitForSelector('.main h1:text("Loans")');
      assert.equal(await currentSection(t), "loans");
    },
  },
  {
    name: "a document that cannot be loaded stops at the load-failure screen and nothing else",
    async run(t) {
      await installHostDouble(t, { "invoke:db_is_empty": { reject: "database disk image is malformed" } });
      await t.page.goto(t.baseURL);
      await t.page.waitForSelector('h1:text("Tolvar could not be opened")');
      assert.equal(
        await t.page.textContent(".load-failure p"),
        "Your data has not been touched. Tolvar stops rather than risk writing over it. The most recent daily backup is a plain JSON file in the app data folder (backups/), and can be restored with Import.",
      );
      assert.equal(await t.page.textContent(".load-failure pre"), "database disk image is malformed");
      assert.equal(await t.page.locator("#root button, #root nav, .frame").count(), 0);
      assert.equal(await t.page.evaluate(() => window.__hostCalls.some((c) => c.name === "db_write")), false, "nothing written");
    },
  },
];
