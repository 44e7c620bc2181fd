// The recurring cards in the Insights view, in the browser mode: a stream
// found in a seeded ledger is confirmed with one answer, and the answer is
// kept through a reload.
import { assert, axeViolations, openApp } from "./helpers.mjs";

const NOW = new Date("2024-07-10T09:00:00+10:00");

function monthly(description, amount, dates) {
  return dates.map((date, i) => ({
    id: `${description}-${i}`,
    date,
    amount,
    type: "expense",
    description,
    account: "acc1",
    updatedAt: "2024-07-01T00:00:00.000Z",
  }));
}

const DOCUMENT = {
  schemaVersion: 6,
  accounts: [{ id: "acc1", name: "Everyday", type: "everyday", updatedAt: "2024-01-01T00:00:00.000Z" }],
  transactions: [
    ...monthly("Netflix", 15.99, ["2024-04-05", "2024-05-05", "2024-06-05", "2024-07-05"]),
    ...monthly("Origin Energy", 310, ["2024-01-07", "2024-04-07", "2024-07-07"]),
  ],
  holdings: [],
  savingsAccounts: [],
  loans: [],
  pledges: [],
  receipts: [],
};

// axe-core runs its checks on timers: its cases keep the real clock (the
// seeded streams are then long overdue, which shows the stopped card too).
async function openInsights(t, { fakeClock = true } = {}) {
  if (fakeClock) await t.page.clock.install({ time: NOW });
  // Seeded once: a reload keeps what the app itself wrote.
  await t.page.addInitScript((doc) => {
    if (!localStorage.getItem("tolvar_data")) localStorage.setItem("tolvar_data", JSON.stringify(doc));
  }, DOCUMENT);
  await openApp(t);
  await t.page.click('.sidebar [data-section="insights"]');
  await t.page.waitForSelector('.recurring-card[data-card="toSort"]');
}

const rowLabels = (t, card) => t.page.locator(`.recurring-card[data-card="${card}"] .recurring-label`).allTextContents();

export default [
  {
    name: "a detected stream confirmed as a subscription stays confirmed after a reload",
    async run(t) {
      await openInsights(t);
      const toSort = t.page.locator('.recurring-card[data-card="toSort"]');
      assert.equal(await toSort.locator(".recurring-note").textContent(), "2 to sort");
      assert.deepEqual(await rowLabels(t, "toSort"), ["Netflix", "Origin Energy"]);
      assert.equal(await toSort.locator(".recurring-amount").first().textContent(), "$15.99");

      await toSort.getByRole("group", { name: "Netflix" }).getByRole("button", { name: "Subscription" }).click();
      await t.page.waitForSelector('.recurring-card[data-card="subscriptions"]');
      assert.equal(await toSort.locator(".recurring-note").textContent(), "1 to sort");
      const subs = t.page.locator('.recurring-card[data-card="subscriptions"]');
      assert.equal(await subs.locator(".recurring-note").textContent(), "1 confirmed");
      assert.equal(await subs.locator(".recurring-headline").textContent(), "$15.99 a month");

      await t.page.reload();
      await t.page.waitForSelector(".frame .view-title");
      await t.page.click('.sidebar [data-section="insights"]');
      await t.page.waitForSelector('.recurring-card[data-card="subscriptions"]');
      assert.deepEqual(await rowLabels(t, "subscriptions"), ["Netflix"]);
      assert.deepEqual(await rowLabels(t, "toSort"), ["Origin Energy"]);
    },
  },
  {
    name: "the answer buttons work from the keyboard",
    async run(t) {
      await openInsights(t);
      const button = t.page
        .locator('.recurring-card[data-card="toSort"]')
        .getByRole("group", { name: "Origin Energy" })
        .getByRole("button", { name: "Bill" });
      await button.focus();
      await t.page.keyboard.press("Enter");
      await t.page.waitForSelector('.recurring-card[data-card="bills"]');
      assert.deepEqual(await rowLabels(t, "bills"), ["Origin Energy"]);
    },
  },
  // One case a style and theme.
  ...["tolvar", "default", "minimal"].flatMap((style) =>
    ["light", "dark"].map((theme) => ({
      name: `axe-core finds no WCAG 2.1 A/AA violation on the recurring cards: ${style} ${theme}`,
      context: { bypassCSP: true },
      async run(t) {
        await openInsights(t, { fakeClock: false });
        await t.page
          .locator('.recurring-card[data-card="toSort"]')
          .getByRole("group", { name: "Netflix" })
          .getByRole("button", { name: "Subscription" })
          .click();
        await t.page.waitForSelector('.recurring-card[data-card="stopped"]');
        await t.page.evaluate(
          ([s, th]) => {
            window.__tolvarShell.appearance.setStyle(s);
            window.__tolvarShell.appearance.setTheme(th);
          },
          [style, theme],
        );
        assert.deepEqual(await axeViolations(t), [], `${style} ${theme}`);
      },
    })),
  ),
];
