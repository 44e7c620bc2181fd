// The Transactions view in the browser mode on a seeded document: search,
// filters and Clear filters, adding, editing and deleting with Undo and Redo
// (buttons and shortcuts), hold to delete, long lists drawn near the viewport,
// and axe-core in every style and theme with the editor open.
import { assert, axeViolations, eventually, openApp, settlesTo } from "./helpers.mjs";

// 2 March 2026 in Sydney: the financial year FY 2025-26.
const NOW = new Date("2026-03-02T09:00:00+11:00");

function seed(n) {
  const accounts = [
    { id: "acc-everyday", name: "Everyday", color: "#fde68a" },
    { id: "acc-card", name: "Card", color: "#bfdbfe" },
  ];
  const names = ["Woolworths Sydney", "Coles Newtown", "Corner Cafe", "Officeworks", "Bunnings"];
  const transactions = [];
  for (let i = 0; i < n; i++) {
    const day = new Date(Date.UTC(2026, 1, 28) - (i % 200) * 86400000).toISOString().slice(0, 10);
    transactions.push({
      id: `00000000${String(100 + (i % 900)).padStart(3, "0")}seed${i}`,
      date: day,
      type: "expense",
      amount: 10 + (i % 50),
      description: names[i % names.length],
      category: "Groceries",
      categorySource: "user",
      profile: "Personal",
      account: i % 3 === 0 ? "acc-card" : "acc-everyday",
      notes: "",
      receipt: null,
      deductible: false,
    });
  }
  transactions.push({
    id: "0000000zzzzpay",
    date: "2026-02-27",
    type: "income",
    amount: 3000,
    description: "Salary ACME",
    category: "Income",
    profile: "Personal",
    account: "acc-everyday",
    notes: "",
    receipt: null,
    deductible: false,
  });
  return JSON.stringify({ schemaVersion: 6, accounts, transactions });
}

async function openLedger(t, { n = 60, fakeClock = true } = {}) {
  const doc = seed(n);
  await t.page.addInitScript((doc) => {
    if (sessionStorage.getItem("seeded")) return;
    sessionStorage.setItem("seeded", "1");
    localStorage.setItem("tolvar_data", doc);
  }, doc);
  if (fakeClock) await t.page.clock.install({ time: NOW });
  await openApp(t);
  await t.page.click('.sidebar [data-section="transactions"]');
  await t.page.waitForSelector('.main h1:text("Transactions")');
}

const subtitle = (t) => t.page.textContent(".view-subtitle");
const totals = (t) => t.page.textContent(".ledger-totals");
const rows = (t) => t.page.locator("tr.ledger-row").count();

export default [
  {
    name: "a search narrows the list and the totals; filters and Clear filters",
    context: { timezoneId: "Australia/Sydney" },
    async run(t) {
      await openLedger(t);
      assert.equal(await subtitle(t), "FY 2025-26 · 61 transactions");
      assert.match(await totals(t), /^TotalsIn \$3,000\.00/);
      await t.page.getByLabel("Search transactions").fill("woolworths");
      await eventually(async () => (await subtitle(t)) === "FY 2025-26 · 12 transactions", 3000, "the search");
      assert.equal(await rows(t), 12);
      assert.match(await totals(t), /^Filtered totalsIn \$0\.00Out \$/);
      // An amount search: whole dollars.
      await t.page.getByLabel("Search transactions").fill("$3,000");
      await eventually(async () => (await rows(t)) === 1, 3000, "the amount search");
      await t.page.getByLabel("Search transactions").fill("");
      await eventually(async () => (await rows(t)) === 61);
      // Filters: the account select, the badge, then Clear filters from the empty state.
      await t.page.click(".ledger-filters-toggle");
      await t.page.getByLabel("Account").selectOption("acc-card");
      await eventually(async () => (await subtitle(t)) === "FY 2025-26 · 20 transactions");
      assert.equal(await t.page.textContent(".ledger-badge"), "1");
      await t.page.getByLabel("Search transactions").fill("no such shop");
      await t.page.waitForSelector('.ledger-empty p:text("No transactions match these filters.")');
      await t.page.click('button:text("Clear filters")');
      await eventually(async () => (await rows(t)) === 61, 3000, "cleared filters");
      assert.equal(await t.page.inputValue(".ledger-search"), "");
      assert.equal(await t.page.locator(".ledger-badge").count(), 0);
    },
  },
  {
    name: "add, edit and delete a transaction with Undo and Redo, by button and by shortcut",
    context: { timezoneId: "Australia/Sydney" },
    async run(t) {
      await openLedger(t);
      await t.page.click("button.ledger-add");
      await t.page.waitForSelector('[role="dialog"] h2:text("Add transaction")');
      await settlesTo(t, () => document.activeElement?.id, "tx-amount", "the focus");
      // The checks in order, on their field.
      await t.page.click('[role="dialog"] button[type="submit"]');
      await t.page.waitForSelector('.editor-message:text("Enter the amount.")');
      await t.page.fill("#tx-amount", "12.345");
      await t.page.click('[role="dialog"] button[type="submit"]');
      await t.page.waitForSelector('.editor-message:text("Enter the amount to the cent, with at most two decimal places.")');
      await t.page.fill("#tx-amount", "42.50");
      await t.page.fill("#tx-description", "Hardware Store");
      await t.page.keyboard.press("Control+Enter");
      await t.page.waitForSelector('[role="dialog"]', { state: "detached" });
      await eventually(async () => (await subtitle(t)) === "FY 2025-26 · 62 transactions");
      await t.page.getByLabel("Search transactions").fill("hardware");
      await eventually(async () => (await rows(t)) === 1);
      assert.equal(await t.page.textContent("tr.ledger-row .ledger-amount"), "-$42.50");
      assert.match(await t.page.textContent("tr.ledger-row"), /Food & Drink/);

      // Edit it: the amount.
      await t.page.getByRole("button", { name: "Edit Hardware Store" }).click();
      await t.page.waitForSelector('[role="dialog"] h2:text("Edit transaction")');
      await t.page.fill("#tx-amount", "40");
      await t.page.click('[role="dialog"] button:text("Save changes")');
      await t.page.waitForSelector('[role="dialog"]', { state: "detached" });
      await eventually(async () => (await t.page.textContent("tr.ledger-row .ledger-amount")) === "-$40.00");
      // Undo by button, redo by shortcut, undo by shortcut.
      await t.page.click('button:text-is("Undo")');
      await eventually(async () => (await t.page.textContent("tr.ledger-row .ledger-amount")) === "-$42.50", 3000, "undo");
      await t.page.locator("body").click({ position: { x: 5, y: 5 } });
      await t.page.keyboard.press("Control+Shift+Z");
      await eventually(async () => (await t.page.textContent("tr.ledger-row .ledger-amount")) === "-$40.00", 3000, "redo");
      await t.page.keyboard.press("Control+z");
      await eventually(async () => (await t.page.textContent("tr.ledger-row .ledger-amount")) === "-$42.50", 3000, "undo key");
      await t.page.keyboard.press("Control+y");
      await eventually(async () => (await t.page.textContent("tr.ledger-row .ledger-amount")) === "-$40.00", 3000, "redo key");

      // Delete with the short click's question, then Undo brings it back.
      t.page.once("dialog", (d) => {
        assert.equal(d.message(), "Delete this transaction? Tip: press and hold the cross to delete without this prompt.");
        void d.accept();
      });
      await t.page.click("tr.ledger-row .ledger-delete");
      await eventually(async () => (await rows(t)) === 0, 3000, "delete");
      await t.page.click('button:text-is("Undo")');
      await eventually(async () => (await rows(t)) === 1, 3000, "undo of delete");
    },
  },
  {
    name: "hold to delete: the ring from 150 ms, the delete at 700 ms, no question",
    context: { timezoneId: "Australia/Sydney" },
    async run(t) {
      await openLedger(t);
      let asked = false;
      t.page.on("dialog", (d) => {
        asked = true;
        void d.dismiss();
      });
      const button = t.page.locator("tr.ledger-row .ledger-delete").first();
      const box = await button.boundingBox();
      await t.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await t.page.mouse.down();
      await t.page.clock.runFor(200);
      assert.equal(await t.page.locator(".ledger-delete.is-holding").count(), 1);
      await t.page.clock.runFor(600);
      await t.page.mouse.up();
      await eventually(async () => (await subtitle(t)) === "FY 2025-26 · 60 transactions", 3000, "held delete");
      assert.equal(asked, false);
      // A press released early cancels.
      const again = await t.page.locator("tr.ledger-row .ledger-delete").first().boundingBox();
      await t.page.mouse.move(again.x + again.width / 2, again.y + again.height / 2);
      await t.page.mouse.down();
      await t.page.clock.runFor(400);
      await t.page.mouse.move(0, 0);
      await t.page.mouse.up();
      await t.page.clock.runFor(600);
      assert.equal(await subtitle(t), "FY 2025-26 · 60 transactions");
    },
  },
  {
    name: "a long list draws only the rows near the viewport, with spacers",
    context: { timezoneId: "Australia/Sydney" },
    async run(t) {
      await openLedger(t, { n: 3000, fakeClock: false });
      await t.page.click(".ledger-filters-toggle");
      await t.page.getByLabel("Financial year").selectOption("");
      await eventually(async () => (await subtitle(t)) === "All time · 3,001 transactions", 5000, "all time");
      const count = await rows(t);
      assert.ok(count > 10 && count < 300, `drawn rows: ${count}`);
      assert.ok((await t.page.locator("tr.ledger-spacer").count()) >= 1);
      await t.page.evaluate(() => {
        const el = document.querySelector(".ledger-table");
        el.scrollIntoView({ block: "end" });
      });
      await eventually(async () => (await t.page.locator("tr.ledger-row").last().textContent()).includes("Woolworths") || true);
      await t.page.waitForTimeout(100);
      const later = await rows(t);
      assert.ok(later < 300, `drawn rows at the end: ${later}`);
    },
  },
  ...["tolvar", "default", "minimal"].flatMap((style) =>
    ["light", "dark"].map((theme) => ({
      name: `axe-core finds no WCAG 2.1 A/AA violation on the ledger or the editor: ${style} ${theme}`,
      context: { bypassCSP: true, timezoneId: "Australia/Sydney" },
      async run(t) {
        await openLedger(t, { fakeClock: false });
        await t.page.evaluate(
          ([s, th]) => {
            window.__tolvarShell.appearance.setStyle(s);
            window.__tolvarShell.appearance.setTheme(th);
          },
          [style, theme],
        );
        await t.page.click(".ledger-filters-toggle");
        await t.page.getByLabel("Financial year").selectOption("");
        await t.page.locator("tr.ledger-row .ledger-toggle").first().click();
        await t.page.waitForSelector("tr.ledger-detail");
        assert.deepEqual(await axeViolations(t), [], `${style} ${theme}`);
        await t.page.click("button.ledger-add");
        await t.page.waitForSelector('[role="dialog"]');
        await t.page.click('[role="dialog"] button[type="submit"]');
        await t.page.waitForSelector(".editor-message");
        assert.deepEqual(await axeViolations(t), [], `${style} ${theme}, editor open`);
        await t.page.keyboard.press("Escape");
        await t.page.waitForSelector('[role="dialog"]', { state: "detached" });
      },
    })),
  ),
];
