import { test } from "node:test";
import assert from "node:assert/strict";
import { loadEngine } from "./load-engine.mjs";

const engine = await loadEngine();
const now = "2024-06-01T10:00:00.000Z";
const today = "2024-06-01";

const doc = {
  schemaVersion: 6,
  accounts: [
    { id: "E", name: "Everyday", type: "bank", balance: 1000 },
    { id: "G", name: "Trip", type: "save" },
  ],
  transactions: [
    { id: "s", type: "save", account: "E", toAccount: "G", amount: 200, date: "2024-01-01" },
    { id: "x", type: "expense", account: "G", amount: 50, date: "2024-01-05" },
  ],
  savingsAccounts: [],
  _deleted: [],
};

test("every balance query and removal change is registered in the WebAssembly engine", () => {
  const queries = engine.call("storeQueries");
  for (const q of ["computedBalances", "accountBalances", "earlierTransactionCount", "balanceHistory", "spendableTotal",
    "availableToSpend", "setAsidePots", "investmentTotals", "savingsTotals", "yearlyInterestEstimate", "planAccountRemoval",
    "removalSummary", "manualAccountsSummary", "orphanAccountNames", "connectionRemovalSummary", "keepReferencedAccounts"])
    assert.ok(queries.includes(q), q);
  const changes = engine.call("storeChanges");
  for (const c of ["applyAccountRemoval", "removeAccount", "removeAccounts", "removeOrphanName", "removeConnection", "foldSavingsGoals"])
    assert.ok(changes.includes(c), c);
  assert.ok(engine.call("listOperations").includes("effectiveAnnualRate"));
});

test("the session's balances follow a goal's removal, and the store folds an older goal on a change", () => {
  engine.call("storeReset");
  engine.call("storeLoad", { document: doc, today });
  assert.deepEqual(engine.call("storeQuery", { op: "accountBalances" }), { E: 950, G: 150 });
  assert.equal(engine.call("storeQuery", { op: "availableToSpend" }), 800);
  const plan = engine.call("storeQuery", { op: "planAccountRemoval", args: { accountId: "G" } });
  assert.deepEqual(plan.patches, { s: { movedOut: { E: 50 } } });
  engine.call("storeChange", { op: "applyAccountRemoval", args: { plan }, now, today });
  assert.deepEqual(engine.call("storeQuery", { op: "accountBalances" }), { E: 950 });

  // A legacy goal arriving with any change becomes a savings account.
  engine.call("storeReset");
  engine.call("storeLoad", { document: { ...doc, savingsAccounts: [{ name: "Boat", balance: 12 }] }, today });
  engine.call("storeChange", { op: "updateRecord", args: { collection: "transactions", id: "s", fields: { notes: "n" } }, now, today });
  const balances = engine.call("storeQuery", { op: "accountBalances" });
  assert.equal(balances["savings-goal-1"], 12);
});

test("a balance history without today is refused with a message", () => {
  const answer = JSON.parse(engine.raw("balanceHistory", JSON.stringify({ state: doc })));
  assert.match(answer.error, /today/);
  const h = engine.call("balanceHistory", { state: doc, today: "2024-01-05", days: 2 });
  assert.deepEqual(h.totals, [{ date: "2024-01-04", balance: 1000 }, { date: "2024-01-05", balance: 950 }]);
});
