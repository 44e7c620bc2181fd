// Appearance preferences read at start: old styles mapped and written back,
// accents, the glow per style, the style-changed event, fonts per style.
import { assert, openApp } from "./helpers.mjs";

async function withStorage(t, items) {
  await t.page.addInitScript((items) => {
    if (sessionStorage.getItem("seeded")) return;
    sessionStorage.setItem("seeded", "1");
    for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
  }, items);
  await openApp(t);
}
const html = (t, name) => t.page.getAttribute("html", name);
const stored = (t, key) => t.page.evaluate((k) => localStorage.getItem(k), key);

export default [
  {
    name: 'a stored style "graphical" opens as "tolvar" and is stored so',
    async run(t) {
      await withStorage(t, { tolvar_style: "graphical" });
      assert.equal(await html(t, "data-style"), "tolvar");
      assert.equal(await stored(t, "tolvar_style"), "tolvar");
    },
  },
  {
    name: 'the old flag "tolvar_glass" means "default" and is removed',
    async run(t) {
      await withStorage(t, { tolvar_glass: "1" });
      assert.equal(await html(t, "data-style"), "default");
      assert.equal(await html(t, "data-ambient"), "on", "the glow is on by default for Modern");
      assert.equal(await stored(t, "tolvar_style"), "default");
      assert.equal(await stored(t, "tolvar_glass"), null);
    },
  },
  {
    name: "defaults, dark theme and accents",
    async run(t) {
      await withStorage(t, { tolvar_theme: "dark", tolvar_accent: "h:12" });
      assert.equal(await html(t, "data-theme"), "dark");
      assert.equal(await html(t, "data-style"), "tolvar");
      assert.equal(await html(t, "data-ambient"), "off");
      assert.equal(await t.page.evaluate(() => document.documentElement.style.getPropertyValue("--accent-h")), "12");
      await t.page.evaluate(() => window.__tolvarShell.appearance.setAccent("teal"));
      assert.equal(await t.page.evaluate(() => document.documentElement.style.getPropertyValue("--accent-h")), "195");
      assert.equal(await stored(t, "tolvar_accent"), "teal");
    },
  },
  {
    name: "changing the style sends tolvar-style-changed and remembers the glow per style",
    async run(t) {
      await openApp(t);
      await t.page.evaluate(() => {
        window.__events = [];
        window.addEventListener("tolvar-style-changed", (e) => window.__events.push(e.detail));
      });
      await t.page.evaluate(() => window.__tolvarShell.appearance.setStyle("default"));
      assert.equal(await html(t, "data-style"), "default");
      assert.equal(await html(t, "data-ambient"), "on");
      await t.page.evaluate(() => window.__tolvarShell.appearance.setAmbient(false));
      assert.equal(await stored(t, "tolvar_ambient_default"), "0");
      await t.page.evaluate(() => window.__tolvarShell.appearance.setStyle("minimal"));
      assert.equal(await html(t, "data-ambient"), "off");
      assert.deepEqual(await t.page.evaluate(() => window.__events), ["default", "minimal"]);
      assert.equal(await stored(t, "tolvar_style"), "minimal");
      await t.page.reload();
      await t.page.waitForSelector(".view-title");
      assert.equal(await html(t, "data-style"), "minimal");
      await t.page.evaluate(() => window.__tolvarShell.appearance.setStyle("default"));
      assert.equal(await html(t, "data-ambient"), "off", "the glow choice for Modern was remembered");
    },
  },
  {
    name: "each style draws with its own fonts from the resources",
    async run(t) {
      await openApp(t);
      const family = async () =>
        t.page.evaluate(async () => {
          await document.fonts.ready;
          const h = document.querySelector(".view-title");
          return getComputedStyle(h).fontFamily.split(",")[0].replace(/"/g, "");
        });
      assert.equal(await family(), "Space Grotesk");
      await t.page.evaluate(() => window.__tolvarShell.appearance.setStyle("minimal"));
      assert.equal(await family(), "Source Serif 4");
      const loaded = await t.page.evaluate(async () => {
        await document.fonts.load('600 30px "Source Serif 4"');
        return document.fonts.check('600 30px "Source Serif 4"');
      });
      assert.equal(loaded, true);
      await t.page.evaluate(() => window.__tolvarShell.appearance.setStyle("default"));
      assert.equal(await family(), "Inter");
    },
  },
  {
    name: "the device's preferences reach the engine at start and on change, the document does not",
    async run(t) {
      await withStorage(t, { tolvar_date_format: "dmy", tolvar_data: '{"transactions":[]}', other_key: "x" });
      const prefs = () => t.page.evaluate(() => window.__tolvarShell.engine("getPreferences"));
      const atStart = await prefs();
      assert.equal(atStart.tolvar_date_format, "dmy");
      assert.equal("tolvar_data" in atStart, false);
      assert.equal("other_key" in atStart, false);
      await t.page.click(".theme-switch");
      assert.equal((await prefs()).tolvar_theme, "dark");
    },
  },
];
