// The safe-to-spend card in the Insights view, in the browser mode, on a
// seeded ledger: a fortnightly pay nine days away, a monthly power bill due
// in five days (still to be confirmed), a subscription and this month's
// groceries. The card, its working, the Day/Week switch (kept on the
// device) and the keyboard.
import { assert, axeViolations, openApp, settlesTo } from "./helpers.mjs";

// Midday UTC: 10 July in every zone the machine may run in.
const NOW = new Date("2024-07-10T12:00:00Z");
const STAMP = "2024-07-01T00:00:00.000Z";

function repeated(description, amount, dates, type = "expense") {
  return dates.map((date, i) => ({
    id: `${description}-${i}`,
    date,
    amount,
    type,
    description,
    account: "acc1",
    updatedAt: STAMP,
  }));
}

function documentWith({ balance, decisions }) {
  return {
    schemaVersion: 6,
    // The starting balance is as of 6 July: only the groceries after it count.
    accounts: [
      { id: "acc1", name: "Everyday", type: "bank", kind: "debit", balance, balanceDate: "2024-07-06", updatedAt: STAMP },
    ],
    transactions: [
      ...repeated("ACME PAYROLL", 2000, ["2024-05-24", "2024-06-07", "2024-06-21", "2024-07-05"], "income"),
      ...repeated("Netflix", 15.99, ["2024-04-05", "2024-05-05", "2024-06-05", "2024-07-05"]),
      ...repeated("Origin Energy", 310, ["2024-04-15", "2024-05-15", "2024-06-15"]),
      { id: "g1", date: "2024-07-08", amount: 120, type: "expense", description: "WOOLWORTHS", category: "Groceries", account: "acc1", updatedAt: STAMP },
    ],
    recurringDecisions: decisions ?? {},
    holdings: [],
    savingsAccounts: [],
    loans: [],
    pledges: [],
    receipts: [],
  };
}

const OK = documentWith({ balance: 1500 });
// 180 left after the groceries, and the 310 power bill confirmed.
const SHORT = documentWith({ balance: 300, decisions: { "origin energy": { kind: "bill", decidedAt: STAMP } } });

// axe-core runs its checks on timers: its cases fix the date without
// faking the timers.
async function openInsights(t, { doc = OK, fixedTimeOnly = false } = {}) {
  if (fixedTimeOnly) await t.page.clock.setFixedTime(NOW);
  else await t.page.clock.install({ time: NOW });
  await t.page.addInitScript((doc) => {
    if (!localStorage.getItem("tolvar_data")) localStorage.setItem("tolvar_data", JSON.stringify(doc));
  }, doc);
  await openApp(t);
  await t.page.click('.sidebar [data-section="insights"]');
  await t.page.waitForSelector(".safe-card");
}

const card = (t) => t.page.locator(".safe-card");
const textOf = async (t, selector) => (await card(t).locator(selector).textContent()).replace(/\s+/g, " ").trim();
const steps = (t) =>
  t.page.evaluate(() =>
    [...document.querySelectorAll(".working-panel > .working-steps > .working-step > .working-line")].map((l) =>
      l.textContent.replace(/\s+/g, " ").trim(),
    ),
  );

export default [
  {
    name: "the card to the next pay, and a bill confirmed in the recurring cards joins its working",
    async run(t) {
      await openInsights(t);
      assert.equal(await textOf(t, "h2"), "Safe to spend");
      assert.equal(await textOf(t, ".safe-card-note"), "to your next pay");
      // 1,380 over the nine days to the pay.
      assert.equal(await textOf(t, ".safe-headline"), "Est. $153.33 a day");
      assert.equal(await textOf(t, ".safe-until"), "until 19/07/2024, when about $2,000 usually arrives.");
      assert.equal(
        await textOf(t, ".safe-bills"),
        "Before any bills: none are confirmed yet. Sort 3 repeating payments and this works around the bills among them.",
      );
      assert.equal(await textOf(t, ".safe-line-caption"), "Where this heads at this month’s spending so far");
      assert.equal(await textOf(t, ".safe-line-start"), "Today $1,380");
      assert.equal(await textOf(t, ".safe-line-end"), "19/07/2024 $1,258, then your pay");
      assert.equal(await card(t).locator(".safe-line-dot").count(), 1);

      // Found by its place: its name changes as it opens.
      const toggle = card(t).locator(".working-toggle");
      assert.equal(await toggle.textContent(), "How is this worked out?");
      assert.equal(await toggle.getAttribute("aria-expanded"), "false");
      await toggle.click();
      assert.equal(await toggle.getAttribute("aria-expanded"), "true");
      assert.equal(await toggle.textContent(), "Hide the working");
      assert.equal(await textOf(t, ".working-key"), "Your numbers are in colour.");
      assert.deepEqual(await steps(t), [
        "In your spending accounts $1,380.00",
        "− Bills and subscriptions due before 19/07/2024 none confirmed yet $0.00",
        "= Left to spend $1,380.00",
        "÷ Days until 19/07/2024 9 days",
        "= Safe to spend a day $153.33",
      ]);
      assert.equal(
        await textOf(t, ".working-note"),
        "Your day-to-day spending this month, without bills: $13.60 a day. It decides how much goes to your goals and when you would run out. It is not taken off above.",
      );

      await t.page
        .locator('.recurring-card[data-card="toSort"]')
        .getByRole("group", { name: "Origin Energy" })
        .getByRole("button", { name: "Bill" })
        .click();
      await t.page.waitForFunction(() => document.querySelector(".safe-headline")?.textContent.includes("118.89"));
      assert.equal(await card(t).locator(".safe-bills").count(), 0);
      assert.deepEqual((await steps(t)).slice(1, 3), [
        "− Bills and subscriptions due before 19/07/2024 1 payment $310.00",
        "= Left to spend $1,070.00",
      ]);
      assert.equal(await textOf(t, ".working-items"), "Origin Energy 15/07/2024 $310.00");
      await toggle.click();
      assert.equal(await card(t).locator(".working-panel").count(), 0);
    },
  },
  {
    name: "the Day/Week switch redraws the figures and is kept on the device",
    async run(t) {
      await openInsights(t);
      const group = card(t).getByRole("radiogroup", { name: "Safe to spend per" });
      assert.equal(await group.getByRole("radio", { name: "Day" }).getAttribute("aria-checked"), "true");
      await group.getByRole("radio", { name: "Week" }).click();
      assert.equal(await textOf(t, ".safe-headline"), "Est. $1,073.31 a week");
      assert.equal(await t.page.evaluate(() => localStorage.getItem("tolvar_safe_period")), "week");
      await card(t).getByRole("button", { name: "How is this worked out?" }).click();
      assert.deepEqual((await steps(t)).slice(-3), [
        "= Safe to spend a day $153.33",
        "× Days in a week 7 days",
        "= Safe to spend a week $1,073.31",
      ]);
      await t.page.reload();
      await t.page.waitForSelector(".frame .view-title");
      await t.page.click('.sidebar [data-section="insights"]');
      await t.page.waitForSelector(".safe-card");
      assert.equal(await textOf(t, ".safe-headline"), "Est. $1,073.31 a week");
    },
  },
  {
    name: "every control of the card works from the keyboard",
    async run(t) {
      await openInsights(t);
      // The switch: arrows move the choice, and focus with it.
      await card(t).getByRole("radio", { name: "Day" }).focus();
      await t.page.keyboard.press("ArrowRight");
      await t.page.waitForFunction(() => document.querySelector(".safe-headline")?.textContent.includes("a week"));
      await settlesTo(t, () => document.activeElement?.textContent, "Week", "the focus");
      await t.page.keyboard.press("ArrowLeft");
      await t.page.waitForFunction(() => document.querySelector(".safe-headline")?.textContent.includes("a day"));
      // The working opens and closes with Enter and Space.
      const toggle = card(t).locator(".working-toggle");
      await toggle.focus();
      await t.page.keyboard.press("Enter");
      assert.equal(await card(t).locator(".working-panel").count(), 1);
      await t.page.keyboard.press(" ");
      assert.equal(await card(t).locator(".working-panel").count(), 0);
      // "Sort 3 repeating payments" takes the user to the question card.
      await card(t).getByRole("button", { name: "Sort 3 repeating payments" }).focus();
      await t.page.keyboard.press("Enter");
      assert.equal(
        await t.page.evaluate(() => document.activeElement?.closest(".recurring-card")?.getAttribute("data-card")),
        "toSort",
      );
    },
  },
  {
    name: "a bill the money cannot meet",
    async run(t) {
      await openInsights(t, { doc: SHORT });
      assert.equal(await textOf(t, "h2"), "Won’t cover it");
      assert.equal(
        await textOf(t, ".safe-warning"),
        "$310 of bills and subscriptions fall due until 19/07/2024, and there is $180 to meet them. Spending nothing at all does not close that gap. Something has to be cancelled, moved, or paid from elsewhere.",
      );
      assert.equal(await card(t).getByRole("radiogroup").count(), 0);
      assert.equal(await textOf(t, ".safe-headline"), "Est. $0.00 a day");
    },
  },
  // One case a style, theme and state, with the working open.
  ...[
    ["ok", OK],
    ["short", SHORT],
  ].flatMap(([state, doc]) =>
    ["tolvar", "default", "minimal"].flatMap((style) =>
      ["light", "dark"].map((theme) => ({
        name: `axe-core finds no WCAG 2.1 A/AA violation on the card and its working: ${state} ${style} ${theme}`,
        context: { bypassCSP: true },
        async run(t) {
          await openInsights(t, { doc, fixedTimeOnly: true });
          await card(t).getByRole("button", { name: "How is this worked out?" }).click();
          await t.page.waitForSelector(".working-panel");
          await t.page.evaluate(
            ([s, th]) => {
              window.__tolvarShell.appearance.setStyle(s);
              window.__tolvarShell.appearance.setTheme(th);
            },
            [style, theme],
          );
          // Colours change with a transition: measured once it has run.
          await t.page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
          assert.deepEqual(await axeViolations(t), [], `${state} ${style} ${theme}`);
        },
      })),
    ),
  ),
];
