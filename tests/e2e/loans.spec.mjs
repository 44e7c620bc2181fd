// The Loans view in the browser mode: adding and editing a loan through the
// editor, its balance, pay-off date and the saving of an extra repayment, the
// schedule, the calculator, keyboard use and axe-core in every style and theme.
import { assert, axeViolations, eventually, openApp, settlesTo } from "./helpers.mjs";

// 2 March 2026 in Sydney: a loan started 15 January 2024 has made 25 monthly
// repayments.
const NOW = new Date("2026-03-02T09:00:00+11:00");

// axe-core runs its checks on timers: the axe case keeps the real clock.
async function openLoans(t, { fakeClock = true } = {}) {
  if (fakeClock) await t.page.clock.install({ time: NOW });
  await openApp(t);
  await t.page.click('.sidebar [data-section="loans"]');
  await t.page.waitForSelector('.main h1:text("Loans")');
}

const card = (t, name) => t.page.locator(".loan-card", { has: t.page.locator(`h2:text-is("${name}")`) });

async function fill(t, label, value) {
  await t.page.getByLabel(label, { exact: true }).fill(value);
}

async function addHomeLoan(t) {
  await t.page.click('button:text("Add loan")');
  await t.page.waitForSelector('[role="dialog"] h2:text("Add loan")');
  await fill(t, "Name", "Home");
  await fill(t, "Amount borrowed", "500000");
  await fill(t, "Interest rate (% a year)", "6");
  await fill(t, "Term (years)", "30");
  await fill(t, "Loan start", "2024-01-15");
  await eventually(
    async () =>
      (await t.page.textContent(".loans-preview")) === "Repayment $2,997.75 · total interest $579,191 · 360 payments",
    3000,
    "the preview",
  );
  await t.page.click('[role="dialog"] button:text("Save")');
  await t.page.waitForSelector('[role="dialog"]', { state: "detached" });
}

export default [
  {
    name: "add a loan, see its balance and pay-off date, edit the extra repayment and see the saving",
    context: { timezoneId: "Australia/Sydney" },
    async run(t) {
      await openLoans(t);
      assert.equal(await t.page.textContent(".loans-empty-title"), "No loans tracked yet.");
      await addHomeLoan(t);
      const home = card(t, "Home");
      assert.equal(await home.locator(".loan-meta").first().textContent(), "Mortgage · 6% · Monthly");
      assert.equal(await home.locator(".loan-amount").textContent(), "Est.$486,780");
      assert.equal(await home.locator(".loan-progress-text").textContent(), "Est. 3% paid off335 payments to go");
      const payoff = home.locator(".loan-fact", { has: t.page.locator('dt:text-is("Paid off by")') });
      assert.equal(await payoff.locator("dd").textContent(), "Est. 15/01/2054");
      assert.equal(await t.page.textContent(".view-subtitle"), "1 loan · Est. $486,780 still owing");
      assert.equal(await home.locator(".loan-saving").count(), 0);

      await home.getByRole("button", { name: "Edit Home" }).click();
      await t.page.waitForSelector('[role="dialog"] h2:text("Edit loan")');
      assert.equal(await t.page.getByLabel("Amount borrowed").inputValue(), "500000");
      await fill(t, "Extra each payment (optional)", "500");
      await t.page.click('[role="dialog"] button:text("Save")');
      await t.page.waitForSelector('[role="dialog"]', { state: "detached" });
      assert.equal(
        await home.locator(".loan-saving").textContent(),
        "Paying $500 extra each month saves an estimated $199,501 in interest and finishes about 9 years sooner.",
      );
      // The loan is a record of the state document, stored as typed numbers.
      const loans = await t.page.evaluate(() => JSON.parse(window.__tolvarShell.store.documentText()).loans);
      assert.equal(loans.length, 1);
      assert.equal(loans[0].extra, 500);
      assert.equal(loans[0].principal, 500000);
      assert.equal(loans[0].purpose, "owner");
      assert.ok(loans[0].id && loans[0].updatedAt, "the store gave it an id and a stamp");

      // The schedule: the first 24 rows, the gap, the last two; the chart.
      await home.getByRole("button", { name: "Schedule" }).click();
      const rows = home.locator(".loan-schedule-table tbody tr");
      assert.equal(await rows.count(), 27);
      assert.equal(await rows.nth(24).textContent(), "… 226 more payments …");
      assert.equal(await home.locator(".loan-chart polyline").count(), 2);
      assert.equal(await home.getByRole("button", { name: "Hide schedule" }).getAttribute("aria-expanded"), "true");

      await home.getByRole("button", { name: "Delete Home" }).click();
      await t.page.waitForSelector(".loans-empty");
      const after = await t.page.evaluate(() => JSON.parse(window.__tolvarShell.store.documentText()));
      assert.equal(after.loans.length, 0);
      assert.equal(after._deleted.length, 1, "the deletion leaves a tombstone");
    },
  },
  {
    name: "the editor shows the first validation message, keeps Save off and closes on Escape without saving",
    async run(t) {
      await openLoans(t);
      // From the keyboard: the add button, the fields in order, Escape.
      await t.page.focus("button.loans-add");
      await t.page.keyboard.press("Enter");
      await t.page.waitForSelector('[role="dialog"]');
      await settlesTo(t, () => document.activeElement.id, "loan-field-name", "the focus");
      await t.page.keyboard.type("Car");
      await t.page.keyboard.press("Tab");
      await settlesTo(t, () => document.activeElement.id, "loan-field-kind", "the focus");
      await t.page.keyboard.press("Tab");
      await t.page.keyboard.type("30000");
      await t.page.keyboard.press("Tab");
      await t.page.keyboard.type("150");
      await eventually(
        async () => (await t.page.textContent(".loans-message")) === "Enter an interest rate from 0 to 100%.",
        3000,
        "the rate message",
      );
      assert.equal(await t.page.isDisabled('[role="dialog"] button:text("Save")'), true);
      await fill(t, "Interest rate (% a year)", "8.5");
      await fill(t, "Term (years)", "101");
      await eventually(async () => (await t.page.textContent(".loans-message")) === "Enter a term from 0 to 100 years.");
      await fill(t, "Term (years)", "5");
      await eventually(async () => (await t.page.textContent(".loans-message")) === "");
      assert.equal(await t.page.isDisabled('[role="dialog"] button:text("Save")'), false);
      // Tab stays within the dialog: from Save it comes back to Name.
      await t.page.focus('[role="dialog"] button:text("Save")');
      await t.page.keyboard.press("Tab");
      await settlesTo(t, () => document.activeElement.id, "loan-field-name", "the focus");
      await t.page.keyboard.press("Escape");
      await t.page.waitForSelector('[role="dialog"]', { state: "detached" });
      // Focus goes back on the next frame.
      await eventually(
        async () => (await t.page.evaluate(() => document.activeElement.textContent)) === "Add loan",
        3000,
        "focus going back to Add loan",
      );
      assert.equal(await t.page.locator(".loan-card").count(), 0, "nothing was saved");

      // A click outside closes it too; Enter in a field saves a valid loan.
      await t.page.click("button.loans-add");
      await t.page.mouse.click(8, 8);
      await t.page.waitForSelector('[role="dialog"]', { state: "detached" });
      await t.page.click("button.loans-add");
      await fill(t, "Name", "Car");
      await t.page.getByLabel("Kind").selectOption("car");
      await fill(t, "Amount borrowed", "30000");
      await fill(t, "Interest rate (% a year)", "8.5");
      await fill(t, "Term (years)", "5");
      await t.page.getByLabel("Repayments").selectOption("fortnightly");
      await fill(t, "Upfront fees (optional)", "2000");
      assert.equal(await t.page.getByLabel("Property value, your estimate (optional)").count(), 0, "not for a car");
      await t.page.getByLabel("Term (years)").press("Enter");
      await t.page.waitForSelector('[role="dialog"]', { state: "detached" });
      const car = card(t, "Car");
      assert.equal(await car.locator(".loan-meta").first().textContent(), "Car loan · 8.5% · Fortnightly");
      const apr = car.locator(".loan-fact", { has: t.page.locator('dt:text-is("With fees (APR)")') });
      assert.equal(await apr.locator("dd").evaluate((d) => d.firstChild.textContent), "11.50%");
    },
  },
  {
    name: "arriving with the add parameter opens the editor for a new loan",
    context: { timezoneId: "Australia/Sydney" },
    async run(t) {
      await openLoans(t);
      await t.page.evaluate(() => window.__tolvarShell.services.navigate("loans", { add: true }));
      await t.page.waitForSelector('[role="dialog"] h2:text("Add loan")');
      assert.equal(await t.page.getByLabel("Loan start").inputValue(), "2026-03-02", "starting today");
      assert.equal(await t.page.getByLabel("Kind").inputValue(), "mortgage");
      assert.equal(await t.page.getByLabel("Repayments").inputValue(), "monthly");
    },
  },
  {
    name: "the calculator: five tabs from the keyboard, starting values, notes and errors",
    async run(t) {
      await openLoans(t);
      const calc = t.page.locator(".loans-calculator");
      assert.equal(await calc.locator(".loans-calc-value").textContent(), "$18,193.97");
      assert.equal(await calc.locator(".loans-calc-note").first().textContent(), "$10,000 compounding at 6% for 10 years.");
      await calc.getByRole("tab", { name: "Future value" }).focus();
      await t.page.keyboard.press("ArrowRight");
      await eventually(async () => (await t.page.evaluate(() => document.activeElement.textContent)) === "Present value");
      assert.equal(await calc.getByRole("tab", { name: "Present value" }).getAttribute("aria-selected"), "true");
      assert.equal(await calc.locator(".loans-calc-value").textContent(), "$5,496.33");
      await t.page.keyboard.press("End");
      await eventually(async () => (await calc.locator(".loans-calc-value").textContent()) === "$111.02");
      assert.equal(await calc.locator(".loans-calc-note").nth(1).textContent(), "Total interest over the life of it: $3,322.");
      await calc.getByLabel("Years").fill("0");
      await eventually(async () => (await calc.locator(".loans-calc-value").textContent()) === "Needs a term");
      await calc.getByLabel("Years").fill("-1");
      await eventually(
        async () => (await calc.locator(".loans-message").textContent()) === "Enter amounts and years of 0 or more.",
      );
      await calc.getByRole("tab", { name: "Perpetuity" }).click();
      assert.equal(await calc.getByLabel("Discount rate (% a year)").inputValue(), "6");
      await calc.getByLabel("Growth (% a year)").fill("6");
      await eventually(async () => (await calc.locator(".loans-calc-value").textContent()) === "No finite value");
    },
  },
  // One case a style and theme, so each stays well inside the time a case has.
  ...["tolvar", "default", "minimal"].flatMap((style) => ["light", "dark"].map((theme) => ({
    name: `axe-core finds no WCAG 2.1 A/AA violation on the view, its editor or the calculator: ${style} ${theme}`,
    context: { bypassCSP: true },
    async run(t) {
      await openLoans(t, { fakeClock: false });
      await addHomeLoan(t);
      await card(t, "Home").getByRole("button", { name: "Schedule" }).click();
      // A loan that never clears shows its reason as a warning.
      await t.page.click("button.loans-add");
      await fill(t, "Name", "Stuck");
      await fill(t, "Amount borrowed", "50000");
      await fill(t, "Interest rate (% a year)", "100");
      await fill(t, "Term (years)", "100");
      await t.page.getByLabel("Repayments").selectOption("weekly");
      await t.page.click('[role="dialog"] button:text("Save")');
      await t.page.waitForSelector(".loan-warning");
      {
        await t.page.evaluate(
          ([s, th]) => {
            window.__tolvarShell.appearance.setStyle(s);
            window.__tolvarShell.appearance.setTheme(th);
          },
          [style, theme],
        );
        await t.page.click("button.loans-add");
        await fill(t, "Amount borrowed", "-5");
        await t.page.waitForSelector('.loans-message:text("Enter an amount borrowed from $0 to $10 billion.")');
        assert.deepEqual(await axeViolations(t), [], `${style} ${theme}, editor open`);
        await t.page.keyboard.press("Escape");
        await t.page.waitForSelector('[role="dialog"]', { state: "detached" });
        assert.deepEqual(await axeViolations(t), [], `${style} ${theme}`);
      }
    },
  }))),
];
