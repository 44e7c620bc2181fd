// Shared steps of the browser tests.
import assert from "node:assert/strict";

export { assert };

// Opens the application and waits for the frame.
export async function openApp(t, path = "") {
  await t.page.goto(t.baseURL + path);
  await t.page.waitForSelector(".frame .view-title", { timeout: 10_000 });
}

// Installs a stand-in for the desktop host before the page's scripts run:
// every command and platform call is recorded in window.__hostCalls and
// answered from `answers` ("invoke:NAME" or "platform:NAME" -> value, or
// {reject: text}); by default the record store is empty and every other call
// answers null.
export async function installHostDouble(t, given = {}) {
  const answers = { "invoke:db_is_empty": true, ...given };
  await t.page.addInitScript((answers) => {
    const calls = [];
    window.__hostCalls = calls;
    const answer = (channel, name, args) => {
      calls.push({ channel, name, args });
      const a = answers[`${channel}:${name}`];
      if (a && typeof a === "object" && "reject" in a) return Promise.reject(a.reject);
      return Promise.resolve(a === undefined ? null : a);
    };
    window.__TOLVAR__ = {
      invoke: (name, args) => answer("invoke", name, args),
      platform: (name, args) => answer("platform", name, args),
    };
  }, answers);
}

export async function hostCalls(t, name) {
  return t.page.evaluate((name) => window.__hostCalls.filter((c) => c.name === name), name);
}

export async function currentSection(t) {
  return t.page.getAttribute('.sidebar [aria-current="page"]', "data-section");
}

export async function shell(t, fn, arg) {
  return t.page.evaluate(fn, arg);
}

// Polls `fn` until it returns true or `ms` passes.
export async function eventually(fn, ms = 3000, what = "condition") {
  const end = Date.now() + ms;
  for (;;) {
    if (await fn()) return;
    if (Date.now() > end) throw new Error(`${what} did not happen within ${ms} ms`);
    await new Promise((r) => setTimeout(r, 25));
  }
}
