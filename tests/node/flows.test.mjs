// The flow figures through the WebAssembly engine, as the views read them:
// the pure forms over a given list, and the session forms over the state
// store's document, which must follow every change (the facts kept per chunk
// of the transaction list are read anew for a changed record only).
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadEngine } from "./load-engine.mjs";

const engine = await loadEngine();

const accounts = [
  { id: "E", name: "Everyday", type: "bank" },
  { id: "S", name: "Goal", type: "save" },
];
// A month: pay 5,000, spending 3,200 with a 200 refund, 500 into a savings
// goal by a paired transfer, 300 invested.
const month = [
  { id: "p", date: "2024-05-01", type: "income", amount: 5000, category: "Income", account: "E" },
  { id: "g", date: "2024-05-02", type: "expense", amount: 3200, category: "Groceries", account: "E", description: "Coles" },
  { id: "r", date: "2024-05-03", type: "received", amount: 200, category: "Groceries", account: "E", description: "Coles" },
  { id: "a", date: "2024-05-04", type: "sent", amount: 500, account: "E", transferPairId: "tp_a_b" },
  { id: "b", date: "2024-05-04", type: "received", amount: 500, account: "S", transferPairId: "tp_a_b" },
  { id: "i", date: "2024-05-05", type: "invest", amount: 300, account: "E" },
];

test("a month's flow summary", () => {
  const s = engine.call("flowSummary", { transactions: month, accounts });
  assert.deepEqual(
    [s.spent, s.saved, s.invested, s.leftAfterAllocations, s.refunded],
    [3000, 500, 300, 1200, 200],
  );
  assert.equal(engine.call("flowSummary", { transactions: month, accounts, within: ["S"] }).saved, 0);
});

test("the session's figures follow each change of the document", () => {
  // Many records, so the list spans many chunks; the month's among them.
  const filler = Array.from({ length: 3000 }, (_, k) => ({
    id: `f${k}`,
    date: "2024-04-15",
    type: "expense",
    amount: 1,
    category: "Fuel",
    account: "E",
    description: "Ampol",
  }));
  engine.call("storeLoad", { today: "2024-05-31", document: { transactions: [...filler, ...month], accounts } });
  const q = (op, args) => engine.call("storeQuery", { op, args });
  const may = { period: "2024-05", today: "2024-05-31" };
  assert.equal(q("flowSummary", may).spent, 3000);
  assert.equal(q("flowSummary", { period: "2024-04", today: "2024-05-31" }).spent, 3000);
  assert.deepEqual(q("categorySpend", may), [{ category: "Groceries", spent: 3000 }]);
  engine.call("storeChange", {
    op: "updateRecord",
    args: { collection: "transactions", id: "g", fields: { amount: 3300 } },
    now: "2024-05-31T01:00:00.000Z",
    today: "2024-05-31",
  });
  assert.equal(q("flowSummary", may).spent, 3100);
  assert.equal(q("flowSummary", may).leftAfterAllocations, 1100);
  assert.equal(q("topMerchants", may)[0].total, 3100);
  const fy = q("financialYearMonths", { fy: 2023, today: "2024-05-31" });
  assert.equal(fy.length, 12);
  assert.deepEqual(
    fy.filter((m) => m.spent !== 0).map((m) => [m.ym, m.spent]),
    [["2024-04", 3000], ["2024-05", 3100]],
  );
  assert.deepEqual(fy.map((m) => m.future), [...Array(11).fill(false), true]);
  engine.call("engineDropCaches");
  assert.equal(q("flowSummary", may).spent, 3100);
});
