// Safe to spend through the WebAssembly engine: the rule operations by their
// names, and the session's model and card, which must follow a change of the
// document and a recurring answer (the detection they share is kept only
// while the transactions and the decisions are the same values).
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadEngine } from "./load-engine.mjs";

const engine = await loadEngine();
const today = "2024-07-10";

test("the rules answer by name", () => {
  assert.equal(engine.call("perPeriod", { amount: 10.006, period: "week" }), 70.07);
  assert.equal(engine.call("horizonDays", { nextPay: { nextExpected: "2024-07-12" }, today }), 2);
  assert.equal(engine.call("horizonDays", { nextPay: null, today }), 30);
  assert.equal(engine.call("goalAllocation", { goal: { target: 1200, balance: 200, targetDate: "2024-10-18" }, today }), 1000 / (100 / 30.44));
  assert.equal(engine.call("suggestedMonthlyGoal", { goal: { target: 1200, balance: 200, targetDate: "2024-10-18" }, today }), 305);
  assert.equal(engine.call("goalPercent", { goal: { target: 100, balance: 250 } }), 100);
  assert.equal(engine.call("spendingPace", { transactions: [], today: "2024-07-04", committedKeys: [], monthStart: "2024-07-01" }), null);
  const v = engine.call("safeToSpendView", {
    available: 1000, setAside: 0, pace: 80, allocated: 400, today, days: 10, billsConfirmed: 1,
    commitments: [{ label: "Rent", amount: 300, date: "2024-07-13" }],
  });
  assert.deepEqual([v.forGoals, v.spendable, v.safePerDay, v.status, v.shortfallOn], [0, 1000, 70, "tight", "2024-07-19"]);
  assert.deepEqual(engine.call("safePeriods", {}).map((p) => p.label), ["Day", "Week"]);
});

test("the session's model follows the document and the recurring answers", () => {
  const bill = (d) => ({ id: `o${d}`, date: d, amount: 310, type: "expense", description: "Origin Energy", account: "acc1" });
  engine.call("storeLoad", {
    today,
    document: {
      accounts: [{ id: "acc1", name: "Everyday", type: "bank", balance: 1000, balanceDate: "2024-07-01" }],
      transactions: [bill("2024-04-15"), bill("2024-05-15"), bill("2024-06-15")],
    },
  });
  const q = (op, args) => engine.call("storeQuery", { op, args });
  assert.equal(q("safeToSpend", { today }).committedTotal, 0);
  assert.equal(q("safeToSpendCard", { today }).card.bills.sort, "Sort 1 repeating payment");
  engine.call("storeChange", { op: "decideRecurring", args: { key: "origin energy", kind: "bill" }, now: "2024-07-10T01:00:00.000Z", today });
  const m = q("safeToSpend", { today });
  assert.deepEqual([m.committedTotal, m.commitments[0].date, m.available], [310, "2024-07-15", 1000]);
  engine.call("storeChange", {
    op: "updateRecord",
    args: { collection: "accounts", id: "acc1", fields: { balance: 200 } },
    now: "2024-07-10T02:00:00.000Z",
    today,
  });
  assert.equal(q("safeToSpend", { today }).status, "short");
  assert.equal(q("safeToSpendCard", { today }).card.title, "Won’t cover it");
  assert.deepEqual(q("documentShortfalls", { today }).map((s) => [s.accountId, s.short]), [["acc1", 110]]);
});
