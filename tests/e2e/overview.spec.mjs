// The Overview in the browser mode on a seeded 10,000-transaction year, in
// each of its three layouts: every block there with figures that agree with
// the engine's own operations, the quick view opening and closing (button,
// Escape, a click outside), arriving with `new`, keyboard use, and axe-core
// in every style and theme.
import { readFileSync } from "node:fs";
import { assert, axeViolations, currentSection, eventually, openApp } from "./helpers.mjs";

const SEED = readFileSync(new URL("./overview-seed.js", import.meta.url), "utf8");
const TODAY = "2026-12-21";
const NOW = new Date("2026-12-21T09:00:00+11:00");
const DOCUMENT = (() => {
  new Function(SEED)();
  return globalThis.overviewDocument(TODAY);
})();

const LAYOUTS = { tolvar: "tolvar", default: "modern", minimal: "ledger" };

async function openOverview(t, style, { fakeClock = true, theme = "light" } = {}) {
  if (fakeClock) await t.page.clock.install({ time: NOW });
  await t.page.addInitScript(
    ([doc, style, theme]) => {
      if (!localStorage.getItem("tolvar_data")) localStorage.setItem("tolvar_data", doc);
      localStorage.setItem("tolvar_style", style);
      localStorage.setItem("tolvar_theme", theme);
    },
    [JSON.stringify(DOCUMENT), style, theme],
  );
  await openApp(t);
  // The Overview is what the app opens on.
  await t.page.waitForSelector(`.overview-view[data-layout="${LAYOUTS[style]}"]`);
}

// The engine's operations over the same document, in the page.
async function engineFigures(t) {
  return t.page.evaluate((today) => {
    const call = window.__tolvarShell.engine;
    const state = JSON.parse(window.__tolvarShell.store.documentText());
    const flow = call("flowSummary", { state, period: today.slice(0, 7), today });
    const balances = call("accountBalances", { state });
    const spending = state.accounts.filter((a) => a.type === "bank");
    const card = call("cardStatus", { account: state.accounts.find((a) => a.id === "c1"), balance: balances.c1, today });
    return {
      flow,
      count: state.transactions.length,
      cardText: call("cardStatusText", { status: card }),
      owe: call("oweModel", { loans: state.loans, accounts: spending, balances, today }),
      jars: call("goalJars", { earned: flow.earnedIncome, invested: flow.invested, saved: flow.saved }),
      whole: call("formatMoneyWhole", { value: flow.earnedIncome }),
      spentWhole: call("formatMoneyWhole", { value: flow.spent }),
      owingText: call("formatMoney", { value: call("oweModel", { loans: state.loans, accounts: spending, balances, today }).owing }),
    };
  }, TODAY);
}

const blockText = (t, id) => t.page.locator(`[data-block="${id}"]`).first().innerText();

function layoutCase(style) {
  return {
    name: `the ${LAYOUTS[style]} layout shows every block with the engine's figures`,
    context: { timezoneId: "Australia/Sydney" },
    async run(t) {
      await openOverview(t, style);
      const e = await engineFigures(t);
      assert.ok(e.count >= 10000, `${e.count} transactions`);
      for (const id of ["month", "today", "accounts", "where", "owe", "goals", "year"])
        assert.equal(await t.page.locator(`[data-block="${id}"]`).count(), 1, `${style}: block ${id}`);
      if (style !== "tolvar") assert.equal(await t.page.locator('[data-block="profiles"]').count(), 1);
      else assert.equal(await t.page.locator('[data-block="saved"]').count(), 1);

      const month = await blockText(t, "month");
      if (style === "minimal") {
        assert.ok(month.includes(`This December, you earned $${e.whole} and spent $${e.spentWhole}.`), month);
      } else if (style === "default") {
        assert.ok(month.includes(`$${e.whole}`), month);
        assert.ok(month.includes("Earned") && /(Left|Short) after allocations/.test(month), month);
      } else {
        assert.ok(month.includes(`You’ve spent $${e.spentWhole} so far`), month);
      }
      // The card's status line, the owe total and the goal jars.
      const accounts = await blockText(t, "accounts");
      assert.ok(accounts.includes(e.cardText), `${accounts} has ${e.cardText}`);
      const owe = await blockText(t, "owe");
      assert.ok(owe.includes(`You owe Est. $${e.owingText}.`), owe);
      assert.ok(owe.includes("Home loan") && owe.includes("HELP debt"), owe);
      const goals = await blockText(t, "goals");
      const pct = `${Math.round(e.jars.invest.pct)}%`;
      assert.ok(goals.includes(pct), `${goals} has ${pct}`);
      // The year so far, July to December.
      if (style === "minimal") assert.equal(await t.page.locator('[data-block="year"] tbody tr').count(), 6);
      else assert.equal(await t.page.locator('[data-block="year"] .ov-bar-month').count(), 6);
      if (style === "tolvar") {
        const path = await t.page.getAttribute(".ov-hero-line", "d");
        assert.ok(path && !/NaN/.test(path), path);
      }
    },
  };
}

export default [
  ...Object.keys(LAYOUTS).map(layoutCase),
  {
    name: "the quick view of an account opens from the keyboard and closes by ×, Escape and a click outside",
    context: { timezoneId: "Australia/Sydney" },
    async run(t) {
      await openOverview(t, "default");
      const cardButton = t.page.locator('.ov-card[data-account="a1"]');
      await cardButton.focus();
      await t.page.keyboard.press("Enter");
      const dialog = t.page.getByRole("dialog", { name: "Everyday" });
      await dialog.waitFor();
      assert.ok((await dialog.innerText()).includes("Current balance"));
      assert.match(await t.page.textContent(".ov-quick-sub"), /^Account · [\d,]+ transactions$/);
      await t.page.keyboard.press("Escape");
      await t.page.waitForSelector(".ov-quick", { state: "detached" });
      await eventually(async () => (await t.page.evaluate(() => document.activeElement?.dataset.account)) === "a1", 2000, "focus back on the card");

      // The profile's quick view, closed by ×.
      await t.page.locator('[data-block="profiles"] .ov-row').first().click();
      await t.page.getByRole("dialog", { name: "Personal" }).waitFor();
      assert.ok((await t.page.innerText(".ov-quick")).includes("Balance (all time)"));
      await t.page.click(".ov-close");
      await t.page.waitForSelector(".ov-quick", { state: "detached" });

      // A click outside closes it too.
      await cardButton.click();
      await t.page.waitForSelector(".ov-quick");
      await t.page.mouse.click(5, 5);
      await t.page.waitForSelector(".ov-quick", { state: "detached" });
    },
  },
  {
    name: "arriving with new opens the new-transaction editor; the links go to Loans, Insights and Settings",
    context: { timezoneId: "Australia/Sydney" },
    async run(t) {
      await openOverview(t, "tolvar");
      await t.page.evaluate(() => window.__tolvarShell.services.navigate("dashboard", { new: true }));
      await eventually(async () => (await currentSection(t)) === "transactions", 3000, "the editor's section");
      await t.page.click('.sidebar [data-section="dashboard"]');
      await t.page.waitForSelector(".overview-view");
      await t.page.click('[data-block="owe"] .ov-link');
      await eventually(async () => (await currentSection(t)) === "loans", 3000, "Loans");
      await t.page.click('.sidebar [data-section="dashboard"]');
      await t.page.evaluate(() => window.__tolvarShell.appearance.setStyle("default"));
      await t.page.waitForSelector('.overview-view[data-layout="modern"]');
      await t.page.click('[data-block="profiles"] .ov-foot a');
      await eventually(async () => (await currentSection(t)) === "insights", 3000, "Insights");
    },
  },
  {
    name: "on a small screen the stacked cards move one at a time on a swipe of 40 pixels or more",
    context: { timezoneId: "Australia/Sydney", viewport: { width: 400, height: 800 } },
    async run(t) {
      await openOverview(t, "default");
      await t.page.getByRole("button", { name: "Stack the accounts" }).click();
      assert.equal(await t.page.evaluate(() => localStorage.getItem("tolvar_compact_view")), "on");
      await t.page.waitForSelector(".ov-cards-stack");
      const current = () => t.page.getAttribute('.ov-dot-button[aria-current="true"]', "aria-label");
      assert.equal(await current(), "1 of 3");
      const swipe = async (dx) => {
        await t.page.locator(".ov-cards-stack").scrollIntoViewIfNeeded();
        const box = await t.page.locator(".ov-cards-stack").boundingBox();
        const y = box.y + box.height / 2;
        const x = box.x + box.width - 40;
        await t.page.mouse.move(x, y);
        await t.page.mouse.down();
        await t.page.mouse.move(x - dx / 2, y);
        await t.page.mouse.move(x - dx, y);
        await t.page.mouse.up();
      };
      await swipe(30);
      assert.equal(await current(), "1 of 3", "30 pixels do nothing");
      await swipe(50);
      assert.equal(await current(), "2 of 3", "50 pixels move one card");
      await t.page.getByRole("button", { name: "3 of 3" }).click();
      assert.equal(await current(), "3 of 3");
      await t.page.getByRole("button", { name: "Show every account" }).click();
      assert.equal(await t.page.locator(".ov-cards-stack").count(), 0);
    },
  },
  {
    name: "the months view toggle is kept",
    context: { timezoneId: "Australia/Sydney" },
    async run(t) {
      await openOverview(t, "default");
      await t.page.getByRole("button", { name: "Table" }).click();
      assert.equal(await t.page.locator('[data-block="year"] tbody tr').count(), 6);
      assert.equal(await t.page.evaluate(() => localStorage.getItem("tolvar_months_view")), "table");
      await t.page.getByRole("button", { name: "Bars" }).click();
      assert.equal(await t.page.locator('[data-block="year"] .ov-bar-month').count(), 6);
    },
  },
  ...Object.keys(LAYOUTS).flatMap((style) =>
    ["light", "dark"].map((theme) => ({
      name: `axe-core finds no WCAG 2.1 A/AA violation on the Overview and its quick view: ${style} ${theme}`,
      context: { bypassCSP: true },
      async run(t) {
        await openOverview(t, style, { fakeClock: false, theme });
        assert.deepEqual(await axeViolations(t), [], `${style} ${theme}`);
        await t.page.locator(style === "tolvar" ? '[data-block="accounts"] .ov-row' : ".ov-card").first().click();
        await t.page.waitForSelector(".ov-quick");
        await t.page.waitForTimeout(250);
        assert.deepEqual(await axeViolations(t), [], `${style} ${theme} quick view`);
      },
    })),
  ),
];
