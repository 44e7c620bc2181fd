// Safe to spend in WebAssembly under Node, on the synthetic
// 100,000-transaction ledger held by the state store, against the reference
// pass measured in the same round: in this process, over the same ledger
// parsed by JSON.parse into plain objects, one loop that reads each
// transaction's date, amount, type and account and sums signed cents per
// account into a Map.
//   view-safe-to-spend  the safeToSpend model for today, after one
//                       transaction changed and every cache was emptied,
//                       with the document's recurring streams detected
//                       again first (untimed, as the Insights view's
//                       recurring cards have done by then): balances, money
//                       set aside, this month's pace and the goals are
//                       worked out cold.
// Beside it: the same with only the change (the facts of unchanged chunks
// kept), and the card's whole view model, cold. Cold, nearly all the time
// is the balance facts read anew from every record (accountBalances cold
// alone costs about as much as the whole model).
import { loadEngine } from "../tests/node/load-engine.mjs";
import { ledgerText } from "./ledger_gen.mjs";

const e = await loadEngine();
const ok = (text) => {
  const a = JSON.parse(text);
  if ("error" in a) throw new Error(a.error);
  return a.ok;
};
const call = (op, args = {}) => ok(e.raw(op, JSON.stringify(args)));
const callRaw = (op, text) => ok(e.raw(op, text));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

let status = 0;
function report(name, ratio, limit, note) {
  console.log(`bench: ${name} ratio=${ratio.toFixed(4)} limit=${limit}${note ? `  (${note})` : ""}`);
  if (!(ratio <= limit)) status = 1;
}

const text = ledgerText({ transactions: 100000 });
// Twenty days into the month, so the pace is judged and the month's
// transactions are a real share of the ledger.
const today = "2026-11-20";
callRaw("storeLoadRead", [`{"today":"${today}","read":`, text, `}`]);
let w = call("storePreparePatch");
if (w.writeId) call("storeWriteDone", { writeId: w.writeId, ok: true });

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
    if (t.date >= today) dated++;
    const cents = Math.round(t.amount * 100) * (IN.has(t.type) ? 1 : t.type === "transfer" ? 0 : -1);
    sums.set(t.account, (sums.get(t.account) ?? 0) + cents);
  }
  sink += sums.size + dated;
}

let stamp = Date.parse("2026-11-21T00:00:00.000Z");
const nextNow = () => new Date((stamp += 1000)).toISOString();
// Both savings accounts with a monthly goal, so the month's money into each
// is counted too.
const state = call("storeState");
for (const a of state.accounts.filter((a) => a.type === "save"))
  call("storeChange", { op: "updateRecord", args: { collection: "accounts", id: a.id, fields: { monthlyGoal: 400 } }, now: nextNow(), today });

const ids = transactions.map((t) => t.id);
let changes = 0;
const changeOne = () =>
  call("storeChange", {
    op: "updateRecord",
    args: { collection: "transactions", id: ids[(changes++ * 7919) % ids.length], fields: { notes: `n${changes}` } },
    now: nextNow(),
    today,
  });
const detect = () => call("storeQuery", { op: "recurringView", args: { today } });
const model = () => call("storeQuery", { op: "safeToSpend", args: { today } });

const first = model();
if (!first.paceKnown || first.billsConfirmed < 0 || first.line.length !== first.days + 1)
  throw new Error(`an unexpected model: ${JSON.stringify({ ...first, line: first.line.length, commitments: first.commitments.length })}`);

function measure(view, before, rounds) {
  const ratios = [], spent = [], reference = [];
  for (let i = 0; i < rounds; i++) {
    const a = performance.now();
    referencePass();
    const b = performance.now();
    before();
    const c = performance.now();
    const answer = view();
    const d = performance.now();
    sink += answer ? 1 : 0;
    ratios.push((d - c) / (b - a));
    spent.push(d - c);
    reference.push(b - a);
  }
  return { ratio: median(ratios), ms: median(spent), reference: median(reference) };
}

// Untimed first rounds, so both sides run optimised code when timed.
for (let i = 0; i < 3; i++) {
  referencePass();
  changeOne();
  detect();
  model();
}

const cold = measure(model, () => {
  changeOne();
  call("engineDropCaches");
  detect();
}, 9);
const afterChange = measure(model, () => {
  changeOne();
  detect();
}, 9);
const card = measure(() => call("storeQuery", { op: "safeToSpendCard", args: { today, period: "week" } }), () => {
  changeOne();
  call("engineDropCaches");
  detect();
}, 5);
report(
  "view-safe-to-spend",
  cold.ratio,
  3,
  `${cold.ms.toFixed(2)} ms against ${cold.reference.toFixed(2)} ms; after a change alone ${afterChange.ms.toFixed(2)} ms, ` +
    `${afterChange.ratio.toFixed(2)}x; the card with its working ${card.ms.toFixed(2)} ms, ${card.ratio.toFixed(2)}x`,
);
if (sink === 0) console.log("");
process.exit(status);
