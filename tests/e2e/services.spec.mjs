// The shared services in a plain browser and with a stand-in for the host:
// the link opener, the error log, the save-file flow, the version.
import { assert, eventually, hostCalls, installHostDouble, openApp } from "./helpers.mjs";

const REFUSAL = "That link is not a secure web page, so it was not opened.";

async function recordWindowOpen(t) {
  await t.page.addInitScript(() => {
    window.__opened = [];
    window.open = (url, target, features) => {
      window.__opened.push([String(url), target, features]);
      return null;
    };
  });
}
const openLink = (t, url) =>
  t.page.evaluate(
    (url) =>
      window.__tolvarShell.services.openLink(url).then(
        () => "opened",
        (e) => `refused: ${e.message}`,
      ),
    url,
  );

export default [
  {
    name: "openLink refuses http and text that is not a URL; https and mailto open without opener",
    async run(t) {
      await recordWindowOpen(t);
      await openApp(t);
      for (const url of ["http://example.com/", "javascript:alert(1)", "not a link", "file:///etc/passwd", ""]) {
        assert.equal(await openLink(t, url), `refused: ${REFUSAL}`, url);
      }
      assert.equal(await openLink(t, "https://tolvar.app/help"), "opened");
      assert.equal(await openLink(t, "mailto:help@tolvar.app"), "opened");
      assert.deepEqual(await t.page.evaluate(() => window.__opened), [
        ["https://tolvar.app/help", "_blank", "noopener,noreferrer"],
        ["mailto:help@tolvar.app", "_blank", "noopener,noreferrer"],
      ]);
    },
  },
  {
    name: "with the host, links go to its link opener",
    async run(t) {
      await installHostDouble(t, { "platform:app_version": "0.9.0" });
      await openApp(t);
      assert.equal(await openLink(t, "http://example.com/"), `refused: ${REFUSAL}`);
      assert.equal(await openLink(t, "https://tolvar.app/"), "opened");
      const calls = await hostCalls(t, "open_link");
      assert.deepEqual(calls, [{ channel: "platform", name: "open_link", args: { url: "https://tolvar.app/" } }]);
    },
  },
  {
    name: "a link the host could not open rejects with the host's text",
    async run(t) {
      await installHostDouble(t, { "platform:open_link": { reject: "no browser is set up" } });
      await openApp(t);
      assert.equal(await openLink(t, "mailto:help@tolvar.app"), "refused: no browser is set up");
    },
  },
  {
    name: "uncaught errors and rejections are logged through the host with the version and cuts",
    async run(t) {
      await installHostDouble(t, { "platform:app_version": "0.9.0" });
      await openApp(t);
      assert.equal(await t.page.textContent(".version-link"), "v0.9.0");
      assert.equal(await t.page.getAttribute("html", "data-host"), "present");
      await t.page.evaluate(() => {
        setTimeout(() => {
          throw new Error("kaput " + "x".repeat(3000));
        });
        Promise.reject(new TypeError("no answer"));
        Promise.reject({ message: "bad gateway", status: 502 });
      });
      await eventually(async () => (await hostCalls(t, "log_error")).length >= 3, 3000, "three log entries");
      const entries = (await hostCalls(t, "log_error")).map((c) => JSON.parse(c.args.entry));
      const bySource = Object.fromEntries(entries.map((e) => [e.source + (e.msg === "bad gateway" ? ":object" : ""), e]));
      assert.equal(bySource["unhandledrejection:object"].stack, "");
      const a = bySource["window.onerror"];
      assert.deepEqual(Object.keys(a), ["ts", "v", "source", "msg", "stack"]);
      assert.match(a.ts, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
      assert.equal(a.v, "0.9.0");
      assert.equal(a.msg.length, 2000);
      assert.ok(a.msg.startsWith("kaput xxx"));
      assert.ok(a.stack.length > 0 && a.stack.length <= 4000);
      const b = bySource["unhandledrejection"];
      assert.equal(b.msg, "no answer");
      assert.match(b.stack, /TypeError/);
      // The line is one line of compact JSON.
      for (const c of await hostCalls(t, "log_error")) assert.equal(c.args.entry.includes("\n"), false);
    },
  },
  {
    name: "a failing log_error shows nothing and throws nothing",
    async run(t) {
      await installHostDouble(t, { "invoke:log_error": { reject: "disk full" } });
      await openApp(t);
      const r = await t.page.evaluate(() => {
        window.__tolvarShell.services.logError("test", "first", "");
        return "returned";
      });
      assert.equal(r, "returned");
      await eventually(async () => (await hostCalls(t, "log_error")).length === 1);
      await t.page.waitForTimeout(100);
      assert.equal(await t.page.locator(".toast").count(), 0);
      assert.equal(JSON.parse((await hostCalls(t, "log_error"))[0].args.entry).v, "dev", "no version from the host");
      assert.deepEqual(t.errors, []);
    },
  },
  {
    name: "saveFile with the host: text through save_file, bytes as base64, the desktop answer",
    async run(t) {
      await installHostDouble(t, {
        "invoke:save_file": "/home/u/Downloads/tax.csv",
        "invoke:save_file_base64": "/home/u/Downloads/pack.zip",
      });
      await openApp(t);
      const answers = await t.page.evaluate(async () => {
        const s = window.__tolvarShell.services;
        return [
          await s.saveFile({ content: "a,b\n1,2\n", filename: "tax.csv", label: "Report" }),
          await s.saveFile({ bytes: new Uint8Array([0, 255, 80, 75]), filename: "pack.zip", label: "Pack", note: " (zip)" }),
        ];
      });
      assert.deepEqual(answers, ["Report saved to Downloads", "Pack saved to Downloads (zip)"]);
      assert.deepEqual((await hostCalls(t, "save_file"))[0].args, { content: "a,b\n1,2\n", filename: "tax.csv" });
      assert.deepEqual((await hostCalls(t, "save_file_base64"))[0].args, { contentB64: "AP9QSw==", filename: "pack.zip" });
      assert.equal((await hostCalls(t, "share_file")).length, 0);
    },
  },
  {
    name: "saveFile on a phone hands the file to share_file and reports its failure",
    context: { userAgent: "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/126 Mobile Safari/537.36" },
    async run(t) {
      await installHostDouble(t, {
        "invoke:save_file": "/data/tax.csv",
        "invoke:share_file": { reject: "no app" },
      });
      await openApp(t);
      const answer = await t.page.evaluate(() =>
        window.__tolvarShell.services.saveFile({ content: "x", filename: "tax.CSV", label: "Report" }),
      );
      assert.equal(answer, "Report was written, but nothing on this device offered to take it (no app)");
      assert.deepEqual((await hostCalls(t, "share_file"))[0].args, { path: "/data/tax.csv", mime: "text/csv", title: "Report" });
    },
  },
  {
    name: "saveFile errors propagate",
    async run(t) {
      await installHostDouble(t, { "invoke:save_file": { reject: "invalid filename" } });
      await openApp(t);
      const r = await t.page.evaluate(() =>
        window.__tolvarShell.services.saveFile({ content: "x", filename: "../x", label: "Report" }).catch((e) => `rejected: ${e}`),
      );
      assert.equal(r, "rejected: invalid filename");
    },
  },
  {
    name: "saveFile in a plain browser downloads the file",
    async run(t) {
      await openApp(t);
      const [download, answer] = await Promise.all([
        t.page.waitForEvent("download"),
        t.page.evaluate(() => window.__tolvarShell.services.saveFile({ content: "a,b", filename: "tax.csv", label: "Report" })),
      ]);
      assert.equal(answer, "Report downloaded");
      assert.equal(download.suggestedFilename(), "tax.csv");
    },
  },
];
