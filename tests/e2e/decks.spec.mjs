// The "Unassigned" entry and its three decks: the merchant deck by keyboard
// and by a swipe, the profile and account decks, and accessibility of each
// deck in every style and theme.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { assert, eventually, openApp } from "./helpers.mjs";

const axeSource = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../../node_modules/axe-core/axe.min.js"), "utf8");

function tx(id, description, extra = {}) {
  return {
    id,
    type: "expense",
    date: "2026-02-0" + (1 + (Number(id.replace(/\D/g, "")) % 9)),
    amount: 12.5,
    description,
    category: "",
    profile: "Personal",
    account: "acc1",
    updatedAt: "2026-02-01T00:00:00.000Z",
    ...extra,
  };
}

const accounts = [{ id: "acc1", name: "Everyday", type: "bank", updatedAt: "2026-02-01T00:00:00.000Z" }];

// Starts the browser mode with this document in browser storage.
async function withDocument(t, transactions) {
  const doc = { schemaVersion: 6, transactions, accounts, holdings: [], savingsAccounts: [], loans: [], pledges: [], receipts: [], _deleted: [] };
  await t.page.addInitScript((text) => {
    if (!sessionStorage.getItem("seeded")) {
      localStorage.setItem("tolvar_data", text);
      sessionStorage.setItem("seeded", "1");
    }
  }, JSON.stringify(doc));
  await openApp(t);
}

const stored = (t) => t.page.evaluate(() => window.__tolvarShell.engine("storeGet", { keys: ["transactions", "merchantCategories"] }));
const unassigned = '.sidebar [data-section="unassigned"]';

async function axeClean(t, selector) {
  await t.page.addScriptTag({ content: axeSource });
  const problems = [];
  for (const style of ["tolvar", "default", "minimal"])
    for (const theme of ["light", "dark"]) {
      await t.page.evaluate(([s, th]) => {
        window.__tolvarShell.appearance.setStyle(s);
        window.__tolvarShell.appearance.setTheme(th);
      }, [style, theme]);
      await t.page.waitForTimeout(30);
      const found = await t.page.evaluate(async (sel) => {
        const r = await window.axe.run(document.querySelector(sel), {
          runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] },
        });
        return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
      }, selector);
      for (const f of found) problems.push(`${style}/${theme} ${f}`);
    }
  assert.deepEqual(problems, []);
}

export default [
  {
    name: "the merchant deck categorises one merchant by keyboard and another by a swipe",
    async run(t) {
      await withDocument(t, [tx("t1", "COLES 1234 SYDNEY"), tx("t2", "COLES 99 SYDNEY"), tx("t3", "COLES 7 SYDNEY"), tx("t4", "KMART 1032 CHADSTONE")]);
      await eventually(async () => (await t.page.textContent(`${unassigned} .nav-badge`).catch(() => null)) === "2", 3000, "badge");
      assert.equal(await t.page.getAttribute(unassigned, "title"), "2 merchants waiting for a category");
      await t.page.click(unassigned);
      await t.page.waitForSelector('.deck[data-deck="merchant"]');
      assert.equal(await t.page.textContent(".deck-heading"), "1 of 2 merchants");
      assert.equal(await t.page.textContent(".deck-card-title"), "Coles");
      assert.equal(await t.page.textContent(".deck-card-count"), "3 transactions · $37.50");
      assert.equal(await t.page.textContent(".deck-hint"), "Looks like Groceries · from its name");

      // Enter accepts the suggestion for all three rows.
      await t.page.keyboard.press("Enter");
      await t.page.waitForSelector('.deck-heading:text("2 of 2 merchants")');
      assert.equal(await t.page.textContent(".deck-tally"), "3 transactions categorised");
      let s = await stored(t);
      assert.deepEqual(s.transactions.slice(0, 3).map((x) => [x.category, x.categorySource]), Array(3).fill(["Groceries", "merchant"]));
      assert.deepEqual(s.merchantCategories, { "coles sydney": { category: "Groceries", name: null, by: "user" } });

      // A drag to the right past the commit distance accepts Kmart's suggestion.
      const box = await t.page.locator(".deck-card").boundingBox();
      const y = box.y + box.height / 2;
      await t.page.mouse.move(box.x + 40, y);
      await t.page.mouse.down();
      for (let dx = 10; dx <= 160; dx += 30) await t.page.mouse.move(box.x + 40 + dx, y + 2);
      await t.page.mouse.up();
      await t.page.waitForSelector(".deck-end");
      assert.equal(await t.page.textContent(".deck-end h3"), "2 merchants sorted");
      s = await stored(t);
      assert.equal(s.transactions[3].category, "Shopping");

      // Back reopens the last card; Done closes with the toast and its undo.
      await t.page.click('.deck-end button:text("Done")');
      await t.page.waitForSelector('.toast :text("4 transactions categorised.")');
      assert.equal(await t.page.locator(".deck").count(), 0);
      await eventually(async () => (await t.page.locator(`${unassigned} .nav-badge`).count()) === 0, 3000, "badge gone");
      await t.page.click('.toast button:text("Undo")');
      await eventually(async () => (await stored(t)).transactions.every((x) => x.category === ""), 3000, "undone");
      await eventually(async () => (await t.page.textContent(`${unassigned} .nav-badge`).catch(() => null)) === "2", 3000, "badge back");
    },
  },
  {
    name: "keys in the merchant deck: skip, back, the number keys, Enter without a suggestion",
    async run(t) {
      await withDocument(t, [tx("t1", "ZED SHOP"), tx("t2", "ZED SHOP"), tx("t3", "YAK PLACE")]);
      await t.page.click(unassigned);
      await t.page.waitForSelector('.deck[data-deck="merchant"]');
      await t.page.keyboard.press("Enter");
      assert.equal(await t.page.textContent(".deck-message"), "No suggestion for this one. Pick a category.");
      // "Just the first" categorises one row and keeps the card.
      await t.page.check('.deck-scope input >> nth=1');
      await t.page.keyboard.press("2");
      assert.equal(await t.page.textContent(".deck-heading"), "1 of 2 merchants");
      assert.equal(await t.page.textContent(".deck-card-count"), "1 transaction · $12.50");
      await t.page.keyboard.press("s");
      assert.equal(await t.page.textContent(".deck-heading"), "2 of 2 merchants");
      await t.page.keyboard.press("ArrowLeft");
      assert.equal(await t.page.textContent(".deck-heading"), "1 of 2 merchants");
      const s = await stored(t);
      assert.equal(s.transactions.filter((x) => x.category !== "").length, 1);
      assert.deepEqual(s.merchantCategories ?? {}, {});
      await t.page.keyboard.press("Escape");
      await t.page.waitForSelector('.toast :text("1 transaction categorised.")');
    },
  },
  {
    name: "the Unassigned entry shows what waits and opens the account deck, then the profile deck",
    async run(t) {
      await withDocument(t, [
        tx("t1", "WOOLWORTHS 1", { profile: "Unassigned" }),
        tx("t2", "ACME PAYROLL", { type: "income", profile: "Unassigned" }),
        tx("t3", "CASH SHOP", { account: "Unassigned" }),
      ]);
      await eventually(async () => (await t.page.textContent(`${unassigned} .nav-badge`).catch(() => null)) === "3", 3000, "badge");
      assert.equal(await t.page.getAttribute(unassigned, "title"), "3 transactions from any year waiting for a profile or an account");
      assert.match(await t.page.getAttribute(`${unassigned} .nav-badge`, "class"), /is-accent/);
      await t.page.click(unassigned);
      await t.page.waitForSelector('.deck[data-deck="account"]');
      assert.equal(await t.page.textContent(".deck-hint"), "Which account is this in?");
      await t.page.click('.deck-choice:text("+ New account")');
      await t.page.fill(".deck-new-account input", "everyday");
      await t.page.click('.deck-new-account button:text("Add")');
      assert.match(await t.page.textContent(".deck-new-account .deck-message"), /\S/);
      await t.page.fill(".deck-new-account input", "Wallet");
      await t.page.click('.deck-new-account button:text("Add")');
      await t.page.waitForSelector(".deck-end");
      assert.equal(await t.page.textContent(".deck-end h3"), "1 ready to file");
      await t.page.click('.deck-end button:text("Apply 1")');
      await t.page.waitForSelector('.toast :text("1 transaction filed.")');
      const doc = await t.page.evaluate(() => window.__tolvarShell.engine("storeGet", { keys: ["transactions", "accounts"] }));
      const wallet = doc.accounts.find((a) => a.name === "Wallet");
      assert.ok(wallet, "the deck-made account is stored");
      assert.equal(doc.transactions[2].account, wallet.id);

      // Then the profile deck: two choices, Escape applies both.
      await eventually(async () => (await t.page.textContent(`${unassigned} .nav-badge`).catch(() => null)) === "2", 3000, "badge 2");
      await t.page.click(unassigned);
      await t.page.waitForSelector('.deck[data-deck="profile"]');
      assert.equal(await t.page.textContent(".deck-heading"), "1 of 2");
      await t.page.keyboard.press("1");
      await t.page.keyboard.press("2");
      await t.page.waitForSelector(".deck-end");
      await t.page.keyboard.press("Escape");
      await t.page.waitForSelector('.toast :text("2 transactions assigned.")');
      const after = await stored(t);
      assert.deepEqual(after.transactions.map((x) => x.profile), ["Personal", "Contractor", "Personal"]);
    },
  },
  ...[
    ["merchant", [tx("t1", "COLES 1234 SYDNEY"), tx("t2", "COLES 99 SYDNEY"), tx("t3", "REFUND KMART", { type: "received" })]],
    ["account", [tx("t1", "CASH SHOP", { account: "Unassigned" })]],
    ["profile", [tx("t1", "WOOLWORTHS 1", { profile: "Unassigned" }), tx("t2", "WOOLWORTHS 2", { profile: "Personal" })]],
  ].map(([kind, transactions]) => ({
    name: `axe-core finds no WCAG 2.1 A/AA violation in the ${kind} deck in any style or theme`,
    context: { bypassCSP: true },
    async run(t) {
      await withDocument(t, transactions);
      await t.page.click(unassigned);
      await t.page.waitForSelector(`.deck[data-deck="${kind}"] .deck-card`);
      await axeClean(t, ".deck-layer");
    },
  })),
];
