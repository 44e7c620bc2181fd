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

// axe-core's WCAG 2.1 A and AA violations on the page, each as its rule id,
// help text and the first few elements it names. The case's context needs
// { bypassCSP: true } so the script can be injected.
const AXE_PATH = new URL("../../node_modules/axe-core/axe.min.js", import.meta.url).pathname;
export async function axeViolations(t) {
  if (!(await t.page.evaluate(() => typeof window.axe === "object"))) await t.page.addScriptTag({ path: AXE_PATH });
  return t.page.evaluate(async () => {
    const r = await window.axe.run(document, {
      runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] },
    });
    // A rule that fails on one element skips the whole page: count it too.
    const failed = r.incomplete.filter((v) => v.error);
    return [...r.violations, ...failed].map((v) => ({
      id: v.id,
      help: v.error ? `axe could not run the rule: ${v.error.message}` : v.help,
      nodes: v.nodes.slice(0, 4).map((n) => n.target.join(" ")),
    }));
  });
}

// Waits until `read` (run in the page) gives `want`: focus moved in an effect
// or on the next frame settles a moment after the step that moves it.
export async function settlesTo(t, read, want, what = "the page") {
  let last;
  await eventually(
    async () => (last = await t.page.evaluate(read)) === want,
    3000,
    `${what} to read ${JSON.stringify(want)} (last ${JSON.stringify(last)})`,
  ).catch((e) => assert.fail(e.message));
}
