// The flow and budget view models, each cold (every kept answer and the
// ledger columns emptied first, so the records are read out of the document
// inside the timed run) and, as NAME-after-change, after one transaction
// changed (the columns of unchanged chunks kept):
//   view-flow-month  flowSummary of the current month, categorySpend and
//                    topMerchants of it
//   view-fy-months   financialYearMonths of this financial year
//   view-budgets     the Budget caps view model with 20 caps
// The last day of a month of the synthetic ledger, so "this month" is a whole
// month of records.
const TODAY = "2026-11-30";
const MONTH = TODAY.slice(0, 7);
const FY = 2026;

// Twenty caps over the ledger's categories and the five periods, set once.
const CATEGORIES = ["Groceries", "Food & Drink", "Transport", "Fuel", "Utilities", "Rent & Housing", "Shopping",
  "Subscriptions", "Tax", "Uni", "Personal Care", "Travel", "Insurance", "Gym & Sport", "Miscellaneous", "Pets",
  "Gifts", "Health", "Kids", "Home"];
const PERIODS = ["week", "fortnight", "month", "quarter", "year"];
let capsSet = false;
function setCaps(ctx) {
  if (capsSet) return;
  let stamp = Date.parse("2026-12-01T00:00:00.000Z");
  CATEGORIES.forEach((category, i) =>
    ctx.call("storeChange", {
      op: "setCap",
      args: { category, amount: 100 + 25 * i, period: PERIODS[i % 5] },
      now: new Date((stamp += 1000)).toISOString(),
      today: TODAY,
    }),
  );
  capsSet = true;
}

const views = {
  "flow-month": {
    run(ctx) {
      const args = { period: MONTH, today: TODAY };
      return {
        flow: ctx.call("storeQuery", { op: "flowSummary", args }),
        spend: ctx.call("storeQuery", { op: "categorySpend", args }),
        top: ctx.call("storeQuery", { op: "topMerchants", args }),
      };
    },
    check(ctx, { flow, spend, top }) {
      if (!(flow.spent > 0) || !(flow.earnedIncome > 0)) throw new Error("no spending or income this month");
      if (spend.length < 3) throw new Error(`only ${spend.length} categories spent in`);
      if (top.length < 3) throw new Error(`only ${top.length} merchants`);
    },
  },
  "fy-months": {
    run: (ctx) => ctx.call("storeQuery", { op: "financialYearMonths", args: { fy: FY, today: TODAY } }),
    check(ctx, months) {
      if (months.length !== 12) throw new Error(`${months.length} months in the financial year`);
      if (!months.some((m) => m.spent > 0)) throw new Error("nothing spent in the financial year");
    },
  },
  budgets: {
    setup: setCaps,
    run: (ctx) => ctx.call("storeQuery", { op: "budgetsView", args: { today: TODAY } }),
    check(ctx, m) {
      if (m.caps.length !== 20) throw new Error(`${m.caps.length} caps, not 20`);
      if (!m.caps.some((c) => c.used > 0)) throw new Error("no cap has spending");
    },
  },
};

export const figures = Object.entries(views).flatMap(([name, v]) => [
  { name, limit: 3, setup: v.setup, run: v.run, check: v.check },
  {
    name: `${name}-after-change`,
    limit: 3,
    cold: false,
    setup(ctx) {
      v.setup?.(ctx);
      v.run(ctx);
    },
    before: (ctx, round) => ctx.changeOne(round),
    run: v.run,
    check: v.check,
  },
]);
