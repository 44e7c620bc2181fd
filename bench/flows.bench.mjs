// The flow and budget view models in WebAssembly under Node, on the
// synthetic 100,000-transaction ledger held by the state store. Each figure
// is a ratio against the reference pass measured in the same round: in this
// process, over the same ledger parsed by JSON.parse into plain objects, one
// loop that reads each transaction's date, amount, type and account and sums
// signed cents per account into a Map.
//   view-flow-month  flowSummary of the current month, categorySpend and
//                    topMerchants of it
//   view-fy-months   financialYearMonths of this financial year
//   view-budgets     the Budget caps view model with 20 caps
// Each is timed as a view asks for it after a change: one transaction has
// just changed, so every answer kept for the last document is gone and the
// figures are worked out anew (the facts read from unchanged records are
// kept by the chunks that hold them). The same with every cache emptied
// first (the first view after a load) is printed beside each figure.
import { loadEngine } from "../tests/node/load-engine.mjs";
import { ledgerText } from "./ledger_gen.mjs";
import { benchStatus, report } from "./bench_util.mjs";

const e = await loadEngine();
const ok = (text) => {
  const a = JSON.parse(text);
  if ("error" in a) throw new Error(a.error);
  return a.ok;
};
const call = (op, args = {}) => ok(e.raw(op, JSON.stringify(args)));
const callRaw = (op, text) => ok(e.raw(op, text));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const text = ledgerText({ transactions: 100000 });
const today = "2026-11-30";
const month = today.slice(0, 7);
callRaw("storeLoadRead", [`{"today":"${today}","read":`, text, `}`]);
let w = call("storePreparePatch");
if (w.writeId) call("storeWriteDone", { writeId: w.writeId, ok: true });

// The reference pass's ledger: the records as plain objects.
const transactions = JSON.parse(text)
  .records.filter((r) => r.collection === "transactions" && r.deleted_at === null)
  .map((r) => JSON.parse(r.data));
if (transactions.length < 99000) throw new Error(`the ledger holds ${transactions.length} transactions`);
const IN = new Set(["income", "received"]);
let sink = 0;
function referencePass() {
  const sums = new Map();
  let dated = 0;
  for (const t of transactions) {
    if (t.date >= month) dated++;
    const cents = Math.round(t.amount * 100) * (IN.has(t.type) ? 1 : t.type === "transfer" ? 0 : -1);
    sums.set(t.account, (sums.get(t.account) ?? 0) + cents);
  }
  sink += sums.size + dated;
}

// Twenty caps over the ledger's categories and the five periods.
const categories = ["Groceries", "Food & Drink", "Transport", "Fuel", "Utilities", "Rent & Housing", "Shopping",
  "Subscriptions", "Tax", "Uni", "Personal Care", "Travel", "Insurance", "Gym & Sport", "Miscellaneous", "Pets",
  "Gifts", "Health", "Kids", "Home"];
const periods = ["week", "fortnight", "month", "quarter", "year"];
let stamp = Date.parse("2026-12-01T00:00:00.000Z");
const nextNow = () => new Date((stamp += 1000)).toISOString();
categories.forEach((category, i) =>
  call("storeChange", { op: "setCap", args: { category, amount: 100 + 25 * i, period: periods[i % 5] }, now: nextNow(), today }),
);
if (call("storeQuery", { op: "budgetsView", args: { today } }).caps.length !== 20) throw new Error("the caps were not set");

const ids = transactions.map((t) => t.id);
let changes = 0;
const changeOne = () =>
  call("storeChange", {
    op: "updateRecord",
    args: { collection: "transactions", id: ids[(changes++ * 7919) % ids.length], fields: { notes: `n${changes}` } },
    now: nextNow(),
    today,
  });

const views = {
  "view-flow-month": () => {
    const args = { period: month, today };
    const flow = call("storeQuery", { op: "flowSummary", args });
    const spend = call("storeQuery", { op: "categorySpend", args });
    const top = call("storeQuery", { op: "topMerchants", args });
    sink += flow.spent + spend.length + top.length;
  },
  "view-fy-months": () => {
    sink += call("storeQuery", { op: "financialYearMonths", args: { fy: 2026, today } }).length;
  },
  "view-budgets": () => {
    sink += call("storeQuery", { op: "budgetsView", args: { today } }).caps.length;
  },
};

// Untimed first rounds, so both sides run optimised code when timed.
for (let i = 0; i < 3; i++) {
  referencePass();
  changeOne();
  for (const v of Object.values(views)) v();
}

function measure(view, before, rounds = 9) {
  const ratios = [], spent = [], reference = [];
  for (let i = 0; i < rounds; i++) {
    const a = performance.now();
    referencePass();
    const b = performance.now();
    before();
    const c = performance.now();
    view();
    const d = performance.now();
    ratios.push((d - c) / (b - a));
    spent.push(d - c);
    reference.push(b - a);
  }
  return { ratio: median(ratios), ms: median(spent), reference: median(reference) };
}

for (const [name, view] of Object.entries(views)) {
  const warm = measure(view, changeOne);
  const cold = measure(view, () => {
    changeOne();
    call("engineDropCaches");
  }, 5);
  report(
    name,
    warm.ratio,
    3,
    `${warm.ms.toFixed(2)} ms against ${warm.reference.toFixed(2)} ms; ` +
      `with every cache emptied ${cold.ms.toFixed(1)} ms, ${cold.ratio.toFixed(1)}x`,
  );
}
if (sink === 0) console.log("");
process.exit(benchStatus());
