// The transfer review and transfer check dialogs, opened through the shell's
// entry points on a seeded document in browser mode: the list, ticks that
// survive recomputation, linking with undo, answering a question, the inbox
// item, keyboard use, and no WCAG 2.1 A/AA violation in any style and theme.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { assert, eventually, openApp, settlesTo } from "./helpers.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const axeSource = readFileSync(join(root, "node_modules", "axe-core", "axe.min.js"), "utf8");

const tx = (id, account, type, amount, date, description, extra = {}) => ({
  id,
  account,
  type,
  amount,
  date,
  description,
  category: type === "income" ? "Income" : "",
  categorySource: "auto",
  importedFrom: "csv",
  updatedAt: "2026-12-10T00:00:00.000Z",
  ...extra,
});

export const seeded = {
  schemaVersion: 6,
  settingsUpdatedAt: "2026-12-10T00:00:00.000Z",
  accounts: [
    { id: "acc_every", name: "Everyday", type: "bank", updatedAt: "2026-12-01T00:00:00.000Z" },
    { id: "acc_save", name: "Savings", type: "save", updatedAt: "2026-12-01T00:00:00.000Z" },
  ],
  transactions: [
    tx("o", "acc_every", "expense", 500, "2026-12-01", "Transfer to Savings"),
    tx("i", "acc_save", "income", 500, "2026-12-03", "From Everyday"),
    tx("o2", "acc_every", "expense", 42.1, "2026-12-05", "Coles Bondi"),
    tx("i2", "acc_save", "received", 42.1, "2026-12-05", "Refund 881"),
    tx("q", "acc_every", "expense", 80, "2026-12-07", "Transfer to Jo"),
    tx("q2", "acc_save", "received", 25, "2026-12-09", "TFR from Mum"),
  ],
};

async function seed(t, prefs = {}) {
  await t.page.addInitScript(
    ([doc, prefs]) => {
      if (sessionStorage.getItem("seeded")) return;
      sessionStorage.setItem("seeded", "1");
      localStorage.setItem("tolvar_data", JSON.stringify(doc));
      for (const [k, v] of Object.entries(prefs)) localStorage.setItem(k, v);
    },
    [seeded, prefs],
  );
  await openApp(t);
}

const openReview = (t, newIds) => t.page.evaluate((ids) => window.__tolvarShell.openTransferReview(ids), newIds);
const openCheck = (t) => t.page.evaluate(() => window.__tolvarShell.openTransferCheck());
const review = (t) => t.page.locator("dialog.transfer-review");
const check = (t) => t.page.locator("dialog.transfer-check");
const row = (t, key) => review(t).locator(`.pair-row[data-key="${key}"] input[type=checkbox]`);
const stored = (t, id) =>
  t.page.evaluate((id) => window.__tolvarShell.engine("storeState").transactions.find((x) => x.id === id), id);

async function axe(t, selector) {
  await t.page.evaluate(axeSource);
  return t.page.evaluate(async (selector) => {
    const r = await window.axe.run(selector, { runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] } });
    // A run that checked nothing proves nothing.
    if (r.passes.length === 0) return ["axe checked nothing"];
    return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  }, selector);
}

export default [
  {
    name: "the review lists the pairs, ticked by what their descriptions say",
    async run(t) {
      await seed(t);
      await openReview(t);
      await review(t).waitFor();
      assert.equal(await review(t).locator("h2").textContent(), "Transfers between your accounts");
      assert.equal(await review(t).locator(".pair-row").count(), 2);
      assert.equal(await row(t, "o>i").isChecked(), true);
      assert.equal(await row(t, "o2>i2").isChecked(), false);
      const legs = await review(t).locator('.pair-row[data-key="o>i"] .pair-leg').allTextContents();
      assert.deepEqual(legs, [
        "Out: Expense until linked · 01/12/2026 · Everyday · Transfer to Savings · −$500.00",
        "In: Income until linked · 03/12/2026 · Savings · From Everyday · +$500.00",
      ]);
      assert.equal(await review(t).locator('.pair-row[data-key="o>i"] .pair-gap').textContent(), "2d apart");
      assert.equal(await review(t).locator(".button-primary").textContent(), "Link 1 transfer");
      await review(t).getByRole("button", { name: "Cancel" }).click();
      await review(t).waitFor({ state: "detached" });
    },
  },
  {
    name: "an untick survives a window change; linking marks both legs and Undo restores them",
    async run(t) {
      await seed(t);
      await openReview(t);
      await row(t, "o>i").uncheck();
      await row(t, "o2>i2").check();
      await review(t).getByLabel("Match within").selectOption("7");
      assert.equal(await row(t, "o>i").isChecked(), false, "the untick stays");
      assert.equal(await row(t, "o2>i2").isChecked(), true);
      await review(t).getByLabel("Match within").selectOption("3");
      await row(t, "o>i").check();
      assert.equal(await review(t).locator(".button-primary").textContent(), "Link 2 transfers");
      await review(t).locator(".button-primary").click();
      await review(t).waitFor({ state: "detached" });
      await t.page.locator(".toast-message", { hasText: "Linked 2 transfers · excluded from income and spending" }).waitFor();
      for (const [id, pair] of [["o", "tp_o_i"], ["i", "tp_o_i"], ["o2", "tp_o2_i2"], ["i2", "tp_o2_i2"]]) {
        assert.equal((await stored(t, id)).transferPairId, pair, id);
        assert.equal((await stored(t, id)).transferPairMode, "matched", id);
      }
      await t.page.keyboard.press("Control+z");
      await eventually(async () => (await stored(t, "o")).transferPairId === undefined, 3000, "undo");
      for (const id of ["o", "i", "o2", "i2"]) assert.equal((await stored(t, id)).transferPairId, undefined, id);
      // Linked pairs are not offered again; undone ones are.
      await openReview(t);
      assert.equal(await review(t).locator(".pair-row").count(), 2);
    },
  },
  {
    name: "the review for new rows, the empty texts and Show them",
    async run(t) {
      await seed(t);
      await openReview(t, ["i2"]);
      assert.equal(await review(t).locator(".pair-row").count(), 1);
      assert.equal(await review(t).getByLabel("include transactions I typed, or imported before 0.7.2").isChecked(), true);
      await review(t).getByRole("button", { name: "Cancel" }).click();
      // A typed partner is hidden until asked for.
      await t.page.evaluate(() => {
        const s = window.__tolvarShell.store;
        s.change("updateRecord", { collection: "transactions", id: "i", fields: { importedFrom: null } });
      });
      await t.page.evaluate(() => window.__tolvarShell.store.change("linkPairs", { pairs: [{ out: "o2", in: "i2" }] }));
      await openReview(t);
      const empty = review(t).locator(".modal-empty p");
      assert.equal(
        await empty.textContent(),
        "1 possible transfer involves transactions you typed or imported before 0.7.2. Tolvar cannot tell those came from your bank.",
      );
      // The empty review's buttons are drawn with it, on its next render.
      await review(t).getByRole("button", { name: "Close" }).waitFor();
      assert.equal(await review(t).getByRole("button", { name: "Close" }).count(), 1);
      await review(t).getByRole("button", { name: "Show them" }).click();
      // The rows are drawn on the next render.
      await review(t).locator(".pair-row").first().waitFor();
      assert.equal(await review(t).locator(".pair-row").count(), 1);
    },
  },
  {
    name: "the check dialog answers a row, which does not come back; the inbox item follows",
    async run(t) {
      await seed(t);
      const summary = () => t.page.evaluate(() => window.__tolvarShell.inboxItems().map((i) => `${i.key}: ${i.summary}`));
      assert.deepEqual(await summary(), ["transfer-check: 2 transfers to check"]);
      await openCheck(t);
      await check(t).waitFor();
      const rows = check(t).locator(".question-row");
      assert.deepEqual(await rows.evaluateAll((els) => els.map((e) => e.dataset.id)), ["q2", "q"], "newest first");
      assert.equal(await rows.first().locator(".question-meta").textContent(), "09/12/2026 · Savings · +$25.00");
      assert.deepEqual(await rows.first().locator("button").allTextContents(), ["Not earned", "Earned"]);
      assert.deepEqual(await rows.nth(1).locator("button").allTextContents(), ["Not spent", "Spent"]);
      await rows.first().getByRole("button", { name: "Not earned" }).click();
      await eventually(async () => (await rows.count()) === 1, 3000, "the row leaving");
      assert.equal((await stored(t, "q2")).type, "received");
      assert.equal((await stored(t, "q2")).transferAnswered, true);
      assert.deepEqual(await summary(), ["transfer-check: 1 transfer to check"]);
      assert.equal(await check(t).getByRole("button", { name: "Later" }).count(), 1);
      await check(t).getByRole("button", { name: "Later" }).click();
      await openCheck(t);
      assert.deepEqual(await check(t).locator(".question-row").evaluateAll((els) => els.map((e) => e.dataset.id)), ["q"]);
      await check(t).getByRole("button", { name: "Spent", exact: true }).click();
      assert.equal(await check(t).locator(".modal-text").textContent(), "Nothing left to check.");
      assert.equal(await check(t).getByRole("button", { name: "Close" }).count(), 1);
      assert.deepEqual(await summary(), []);
      await t.page.keyboard.press("Escape");
      await check(t).waitFor({ state: "detached" });
      // Undo brings the question back, and the item with it.
      await t.page.keyboard.press("Control+z");
      await eventually(async () => (await summary()).length === 1, 3000, "the item back");
    },
  },
  {
    name: "both dialogs work from the keyboard",
    async run(t) {
      await seed(t);
      await openReview(t);
      await review(t).waitFor();
      // Focus starts inside; Tab walks the window, the box, the ticks, the buttons.
      const focused = () => t.page.evaluate(() => document.activeElement?.closest("dialog") !== null);
      assert.equal(await focused(), true);
      await row(t, "o2>i2").focus();
      await t.page.keyboard.press("Space");
      assert.equal(await row(t, "o2>i2").isChecked(), true);
      await review(t).locator(".button-primary").focus();
      assert.equal(await review(t).locator(".button-primary").textContent(), "Link 2 transfers");
      await t.page.keyboard.press("Enter");
      await review(t).waitFor({ state: "detached" });
      assert.equal((await stored(t, "i2")).transferPairId, "tp_o2_i2");
      await openCheck(t);
      await check(t).waitFor();
      for (let k = 0; k < 8; k++) {
        const label = await t.page.evaluate(() => document.activeElement?.textContent);
        if (label === "Not earned") break;
        await t.page.keyboard.press("Tab");
      }
      await settlesTo(t, () => document.activeElement?.textContent, "Not earned", "the focus");
      await t.page.keyboard.press("Enter");
      await eventually(async () => (await check(t).locator(".question-row").count()) === 1, 3000, "answered by keyboard");
      await t.page.keyboard.press("Escape");
      await check(t).waitFor({ state: "detached" });
    },
  },
  // One case a look, so each stays well within its time under a loaded machine.
  ...["tolvar", "default", "minimal"].flatMap((style) =>
    ["light", "dark"].map((theme) => ({
      name: `no WCAG 2.1 A/AA violation in either dialog: ${style} ${theme}`,
      async run(t) {
        await seed(t, { tolvar_style: style, tolvar_theme: theme });
        assert.equal(await t.page.getAttribute("html", "data-style"), style);
        assert.equal(await t.page.getAttribute("html", "data-theme"), theme);
        const found = [];
        await openReview(t);
        await review(t).waitFor();
        for (const v of await axe(t, "dialog.transfer-review")) found.push(`review: ${v}`);
        await t.page.keyboard.press("Escape");
        await review(t).waitFor({ state: "detached" });
        await openCheck(t);
        await check(t).waitFor();
        for (const v of await axe(t, "dialog.transfer-check")) found.push(`check: ${v}`);
        assert.deepEqual(found, []);
      },
    })),
  ),
];
