// The toast table under a fake clock: replacement, the error queue,
// lifetimes, the pause on hover and focus, the fade, icons and announcement.
import { assert, openApp } from "./helpers.mjs";

// The page's clock stands still except when a test moves it.
async function start(t) {
  const at = new Date("2026-03-02T09:00:00+11:00").getTime();
  await t.page.clock.install({ time: at });
  await openApp(t);
  await t.page.clock.pauseAt(at + 60_000);
}
const toast = (t, message, options) =>
  t.page.evaluate(
    ([m, o]) => {
      const opts = { ...o };
      if (o?.action) opts.action = { label: o.action, onClick: () => (window.__acted = (window.__acted ?? 0) + 1) };
      window.__dismiss = window.__dismiss ?? {};
      window.__dismiss[m] = window.__tolvarShell.services.toast(m, opts);
    },
    [message, options],
  );
const shown = (t) => t.page.$$eval(".toast:not(.toast-leaving) .toast-message", (els) => els.map((e) => e.textContent));

export default [
  {
    name: "a new toast replaces the visible one at once",
    async run(t) {
      await start(t);
      await toast(t, "First");
      await toast(t, "Second", { kind: "success" });
      assert.deepEqual(await shown(t), ["Second"]);
      assert.equal(await t.page.locator(".toast").count(), 1);
      assert.equal(await t.page.locator(".toast-success .toast-icon").count(), 1, "success shows a tick");
      assert.equal(await t.page.locator('[aria-live="polite"] .toast').count(), 1);
    },
  },
  {
    name: "a second error replaces the first; an info toast waits until the error is dismissed",
    async run(t) {
      await start(t);
      await toast(t, "Error one", { kind: "error" });
      await toast(t, "Error two", { kind: "error", detail: "Check the file" });
      assert.deepEqual(await shown(t), ["Error two"]);
      assert.equal(await t.page.textContent(".toast-detail"), "Check the file");
      assert.equal(await t.page.locator('[aria-live="assertive"] .toast-error .toast-icon').count(), 1);
      await toast(t, "Info meanwhile");
      assert.deepEqual(await shown(t), ["Error two"]);
      await t.page.clock.runFor(60_000);
      assert.deepEqual(await shown(t), ["Error two"], "errors stay until dismissed");
      await t.page.click('button[aria-label="Dismiss notification"]');
      assert.deepEqual(await shown(t), []);
      await t.page.clock.runFor(100);
      assert.equal(await t.page.locator(".toast-leaving").count(), 1, "still fading");
      await t.page.clock.runFor(100);
      assert.deepEqual(await shown(t), ["Info meanwhile"]);
      assert.equal(await t.page.locator(".toast-icon").count(), 0, "info shows no icon");
    },
  },
  {
    name: "the dismiss function takes a waiting toast out of the queue",
    async run(t) {
      await start(t);
      await toast(t, "Broken", { kind: "error" });
      await toast(t, "Queued A");
      await toast(t, "Queued B");
      await t.page.evaluate(() => window.__dismiss["Queued A"]());
      await t.page.evaluate(() => window.__dismiss["Broken"]());
      await t.page.clock.runFor(200);
      assert.deepEqual(await shown(t), ["Queued B"]);
    },
  },
  {
    name: "info lasts 4 s, with an action 6 s; the action runs and dismisses",
    async run(t) {
      await start(t);
      await toast(t, "Plain");
      await t.page.clock.runFor(3900);
      assert.deepEqual(await shown(t), ["Plain"]);
      await t.page.clock.runFor(200);
      assert.deepEqual(await shown(t), []);
      await t.page.clock.runFor(500);
      await toast(t, "With action", { action: "Undo" });
      await t.page.clock.runFor(5900);
      assert.deepEqual(await shown(t), ["With action"]);
      await t.page.clock.runFor(200);
      assert.deepEqual(await shown(t), []);
      await t.page.clock.runFor(500);
      await toast(t, "Act", { kind: "success", action: "Undo" });
      await t.page.click(".toast-action");
      assert.equal(await t.page.evaluate(() => window.__acted), 1);
      assert.deepEqual(await shown(t), []);
    },
  },
  {
    name: "hovering at 5 s and leaving 10 s later leaves about 1 s more",
    async run(t) {
      await start(t);
      await t.page.mouse.move(5, 400);
      await toast(t, "Hover me", { action: "Open" });
      await t.page.clock.runFor(5000);
      await t.page.hover(".toast-message");
      await t.page.clock.runFor(10_000);
      assert.deepEqual(await shown(t), ["Hover me"]);
      await t.page.mouse.move(5, 400);
      await t.page.clock.runFor(900);
      assert.deepEqual(await shown(t), ["Hover me"]);
      await t.page.clock.runFor(200);
      assert.deepEqual(await shown(t), []);
    },
  },
  {
    name: "keyboard focus inside the toast pauses its countdown",
    async run(t) {
      await start(t);
      await toast(t, "Focus me", { action: "Open" });
      await t.page.clock.runFor(1000);
      await t.page.focus(".toast-action");
      await t.page.clock.runFor(30_000);
      assert.deepEqual(await shown(t), ["Focus me"]);
      await t.page.evaluate(() => document.activeElement.blur());
      await t.page.clock.runFor(4900);
      assert.deepEqual(await shown(t), ["Focus me"]);
      await t.page.clock.runFor(200);
      assert.deepEqual(await shown(t), []);
    },
  },
];
