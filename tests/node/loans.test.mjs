// The loan rules in the WebAssembly build: the same figures to the cent as
// the native engine (the web view's pow and number texts are its own), and
// the Loans view through the state store as the shell reads it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadEngine } from "./load-engine.mjs";

const engine = await loadEngine();
const call = (op, args) => engine.call(op, args);
const cents = (x) => Math.round(x * 100) / 100;

test("a 30-year $600,000 mortgage at 6.2% to the cent", () => {
  const loan = { principal: 600000, annualRate: 6.2, termYears: 30, freq: "monthly", startDate: "2024-01-15" };
  const s = call("loanSchedule", { loan });
  assert.equal(s.clears, true);
  assert.equal(s.periods, 360);
  assert.equal(cents(s.payment), 3674.81);
  assert.equal(cents(s.interestPaid), 722932.99);
  assert.equal(cents(s.totalPaid), 1322932.99);
  const last = s.rows.at(-1);
  assert.deepEqual([cents(last.payment), cents(last.interest), cents(last.principal), cents(last.balance)], [3674.81, 18.89, 3655.92, 0]);
  assert.equal(call("rateText", { rate: 6.2 }), "6.2%");
  const apr = call("rateFacts", { loan: { ...loan, upfrontFees: 1500, periodicFees: 10 } }).apr;
  assert.ok(Math.abs(apr - 6.2493485390) < 1e-6, `APR ${apr}`);
});

test("repayments fallen due across month ends and 29 February", () => {
  const made = (today) => call("paymentsMadeSince", { start: "2023-12-31", today, freq: "monthly" });
  assert.deepEqual(["2024-01-31", "2024-02-28", "2024-02-29", "2024-03-30", "2024-03-31"].map(made), [1, 1, 2, 2, 3]);
});

test("the Loans view through the store: a loan saved, its card, a loan failing validation kept but not shown", () => {
  call("storeReset", {});
  const bad = { id: "bad", annualRate: 400, updatedAt: "2024-01-01T00:00:00.000Z" };
  call("storeLoad", { document: { schemaVersion: 6, loans: [bad] }, today: "2026-12-21" });
  const summary = call("storeChange", {
    op: "saveLoan",
    args: { loan: { name: "Home", principal: "500000", annualRate: "6", termYears: "30", startDate: "2024-01-15", extra: "500" } },
    now: "2026-12-21T01:00:00.000Z",
    random: Array.from({ length: 16 }, (_, i) => i),
  });
  assert.equal(summary.changed, true);
  const view = call("storeQuery", { op: "loansView", args: { today: "2026-12-21", format: "slash" } });
  assert.equal(view.loans.length, 1);
  assert.equal(view.subtitle, "1 loan · Est. $461,940 still owing");
  assert.equal(
    view.loans[0].saving.map((p) => p.text).join(""),
    "Paying $500 extra each month saves an estimated $199,501 in interest and finishes about 9 years sooner.",
  );
  const loans = call("storeGet", { keys: ["loans"] }).loans;
  assert.equal(loans.length, 2);
  assert.deepEqual(loans[0], bad, "the loan that fails validation is left as it was");
  assert.ok(loans[1].id, "the new loan has an id from the store");
  assert.throws(() => call("storeChange", { op: "saveLoan", args: { loan: { termYears: "101" } }, now: "2026-12-21T01:00:00.000Z" }), /Enter a term from 0 to 100 years\./);
});
