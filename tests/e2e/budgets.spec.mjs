// The Budget caps section in the browser mode: caps set from the form (by
// mouse and by keyboard alone), used and over, removed; limits that set
// nothing or are refused; the caps kept in the browser copy; and no WCAG 2.1
// A/AA violation found by axe-core in any style and theme.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { assert, eventually, openApp, settlesTo } from "./helpers.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const axeSource = readFileSync(join(root, "node_modules/axe-core/axe.min.js"), "utf8");

// Wednesday 15 May 2024: weeks run 12 to 18 May.
const NOW = new Date("2024-05-15T12:00:00Z");
const LEDGER = {
  transactions: [
    { id: "t1", date: "2024-05-13", type: "expense", amount: 130, category: "Groceries", description: "Coles" },
    { id: "t2", date: "2024-05-14", type: "expense", amount: 90, category: "Fuel", description: "Ampol" },
    { id: "t3", date: "2024-05-14", type: "received", amount: 20, category: "Fuel", description: "Ampol refund" },
    { id: "t4", date: "2024-05-20", type: "expense", amount: 500, category: "Fuel", description: "Later" },
  ],
  accounts: [],
};

async function openBudgets(t) {
  await t.page.clock.setFixedTime(NOW);
  await t.page.addInitScript((doc) => localStorage.setItem("tolvar_data", JSON.stringify(doc)), LEDGER);
  await openApp(t);
  await t.page.click('.sidebar [data-section="budgets"]');
  await t.page.waitForSelector('.main h1:text("Budget caps")');
}

const card = (t, category) => t.page.locator(".cap-card", { has: t.page.locator(`.cap-name:text-is("${category}")`) });
const text = async (locator) => (await locator.textContent()).replace(/\s+/g, " ").trim();
const storedCaps = (t) => t.page.evaluate(() => JSON.parse(localStorage.getItem("tolvar_data") ?? "{}").budgetCaps);

async function setCap(t, category, period, limit) {
  await t.page.selectOption('.cap-field:has-text("Category") select', category);
  await t.page.selectOption('.cap-field:has-text("Period") select', period);
  await t.page.fill('.cap-field:has-text("Limit ($)") input', limit);
}

export default [
  {
    name: "add caps, see them used and over, remove them",
    async run(t) {
      await openBudgets(t);
      assert.equal(await text(t.page.locator(".cap-empty")), "No caps set yet. Pick a category, a period and a limit above.");
      assert.equal(await t.page.inputValue('.cap-field:has-text("Period") select'), "week");
      assert.equal(await t.page.getAttribute('.cap-field input', "placeholder"), "e.g. 150");

      // Enter sets the cap and empties the field.
      await setCap(t, "Groceries", "month", "100");
      await t.page.press('.cap-field input', "Enter");
      await t.page.waitForSelector(".cap-card");
      assert.equal(await t.page.inputValue(".cap-field input"), "");
      const groceries = card(t, "Groceries");
      assert.equal(await text(groceries.locator(".cap-figures")), "$130.00 of $100.00 this month");
      assert.equal(await text(groceries.locator(".cap-badge")), "OVER");
      assert.equal(await text(groceries.locator(".cap-foot")), "1 May to 31 May 2024100% used, $0.00 left");
      assert.equal(await text(t.page.locator(".cap-banner-title")), "1 cap over the limit");
      assert.equal(await text(t.page.locator(".cap-banner li")), "Groceries: $130.00 of $100.00 this month, $30.00 over");

      // The Set button; a refund lowers the spending, later rows do not count.
      await setCap(t, "Fuel", "week", "150");
      await t.page.click('button:text("Set")');
      const fuel = card(t, "Fuel");
      await fuel.waitFor();
      assert.equal(await text(fuel.locator(".cap-figures")), "$70.00 of $150.00 this week");
      assert.equal(await text(fuel.locator(".cap-foot")), "12 May to 18 May 202447% used, $80.00 left");
      assert.equal(await fuel.locator(".cap-badge").count(), 0);
      assert.equal(await t.page.locator(".cap-banner li").count(), 1);
      // Cards in category order.
      assert.deepEqual(await t.page.locator(".cap-name").allTextContents(), ["⛽Fuel", "🛒Groceries"]);

      // A limit of 0, or none, sets nothing and says nothing.
      for (const limit of ["0", ""]) {
        await setCap(t, "Travel", "week", limit);
        await t.page.click('button:text("Set")');
        assert.equal(await t.page.locator(".cap-card").count(), 2);
        assert.equal(await t.page.locator(".cap-message").count(), 0);
      }
      // A limit past the largest amount is refused, with a message.
      await setCap(t, "Travel", "week", "2000000000000");
      await t.page.click('button:text("Set")');
      assert.equal(await text(t.page.locator(".cap-message")), "A limit can be at most $1,000,000,000,000.00.");
      assert.equal(await t.page.locator(".cap-card").count(), 2);

      // Kept in the browser copy.
      await eventually(async () => (await storedCaps(t))?.Fuel?.weekly === 150, 3000, "the caps written");
      assert.deepEqual((await storedCaps(t)).Groceries, { amount: 100, period: "month" });

      await groceries.locator('button[aria-label="Remove cap"]').click();
      await eventually(async () => (await t.page.locator(".cap-card").count()) === 1, 2000, "the cap removed");
      assert.equal(await t.page.locator(".cap-banner").count(), 0);
      await eventually(async () => !("Groceries" in ((await storedCaps(t)) ?? {})), 3000, "the removal written");
      assert.deepEqual(t.errors, []);
    },
  },
  {
    name: "every control works from the keyboard",
    async run(t) {
      await openBudgets(t);
      await t.page.focus('.cap-field:has-text("Category") select');
      await t.page.keyboard.press("ArrowDown"); // Food & Drink to Groceries
      await t.page.keyboard.press("Tab");
      await t.page.keyboard.press("ArrowDown"); // Weekly to Fortnightly
      await t.page.keyboard.press("Tab");
      await t.page.keyboard.type("200");
      await t.page.keyboard.press("Tab");
      await settlesTo(t, () => document.activeElement.textContent, "Set", "the focus");
      await t.page.keyboard.press("Enter");
      const groceries = card(t, "Groceries");
      await groceries.waitFor();
      assert.equal(await text(groceries.locator(".cap-figures")), "$130.00 of $200.00 this fortnight");
      // Set on a Wednesday: the fortnight counts from the Sunday before.
      assert.match(await text(groceries.locator(".cap-foot")), /^12 May to 25 May 2024/);
      // The remove button is next in the tab order, and Space presses it.
      await t.page.keyboard.press("Tab");
      await settlesTo(t, () => document.activeElement.getAttribute("aria-label"), "Remove cap", "the focus");
      await t.page.keyboard.press("Space");
      await t.page.waitForSelector(".cap-empty");
      // Focus goes back to the form, not to the page.
      await eventually(
        () => t.page.evaluate(() => document.activeElement?.closest(".cap-field")?.textContent.startsWith("Category") ?? false),
        2000,
        "focus back on the category field",
      );
    },
  },
  {
    name: "axe-core finds no WCAG 2.1 A/AA violation in any style and theme",
    // No transitions, so each style is measured in its final colours.
    context: { bypassCSP: true, reducedMotion: "reduce" },
    async run(t) {
      await openBudgets(t);
      await setCap(t, "Groceries", "month", "100");
      await t.page.press(".cap-field input", "Enter");
      await setCap(t, "Fuel", "week", "150");
      await t.page.press(".cap-field input", "Enter");
      await setCap(t, "Travel", "week", "2000000000000");
      await t.page.press(".cap-field input", "Enter");
      await t.page.waitForSelector(".cap-message");
      await t.page.addScriptTag({ content: axeSource });
      for (const style of ["tolvar", "default", "minimal"])
        for (const theme of ["light", "dark"]) {
          const { passes, violations } = await t.page.evaluate(
            async ([style, theme]) => {
              document.documentElement.dataset.style = style;
              document.documentElement.dataset.theme = theme;
              const r = await window.axe.run(document, {
                runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] },
              });
              return {
                passes: r.passes.length,
                violations: r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`),
              };
            },
            [style, theme],
          );
          assert.deepEqual(violations, [], `${style} ${theme}`);
          assert.ok(passes > 10, `axe checked the page (${passes} rules passed)`);
        }
    },
  },
];
