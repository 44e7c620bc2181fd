// Ledger figures in WebAssembly under Node, on the synthetic 100,000-
// transaction ledger held by the engine's state store:
//   view-ledger          the transactionsView model for all time (filters,
//                        totals, choices, month heads, the first screen of
//                        items), caches emptied first, against the reference
//                        pass (read each transaction's date, amount, type and
//                        account; sum signed cents per account into a Map)
//   view-ledger-search   the same with a one-letter and a five-letter search,
//                        against a JavaScript loop testing
//                        description.toLowerCase().includes(query) over the
//                        same plain objects
//   store-one-change-editor  an editor save of one transaction (change,
//                        stamping, patch) against writing the whole document
//                        once
// Beside them: the model for another range of the same list (a scroll step).
import { loadEngine } from "../tests/node/load-engine.mjs";
import { ledgerText } from "./ledger_gen.mjs";

const e = await loadEngine();
const ok = (text) => {
  const a = JSON.parse(text);
  if ("error" in a) throw new Error(a.error);
  return a.ok;
};
const callRaw = (op, text) => ok(e.raw(op, text));
const call = (op, args = {}) => ok(e.raw(op, JSON.stringify(args)));

let status = 0;
function report(name, ratio, limit, note) {
  console.log(`bench: ${name} ratio=${ratio.toFixed(4)} limit=${limit}${note ? `  (${note})` : ""}`);
  if (!(ratio <= limit)) status = 1;
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
function clock(fn) {
  const a = performance.now();
  const r = fn();
  return [performance.now() - a, r];
}
function rounds(n, baseline, work, before = () => {}) {
  const ratios = [], spent = [], base = [];
  for (let i = 0; i < n; i++) {
    const [b] = clock(baseline);
    before();
    const [w] = clock(work);
    ratios.push(w / b);
    spent.push(w);
    base.push(b);
  }
  return { ratio: median(ratios), ms: median(spent), base: median(base) };
}

const today = "2026-12-01";
const text = ledgerText({ transactions: 100000 });
callRaw("storeLoadRead", [`{"today":"${today}","read":`, text, "}"]);
let w = call("storePreparePatch");
if (w.writeId) call("storeWriteDone", { writeId: w.writeId, ok: true });
const transactions = JSON.parse(text)
  .records.filter((r) => r.collection === "transactions" && !r.deleted_at)
  .map((r) => JSON.parse(r.data));

function referencePass() {
  const sums = new Map();
  for (const t of transactions) {
    const cents = Math.round(Math.abs(Number(t.amount) || 0) * 100);
    const sign = t.type === "income" || t.type === "received" ? 1 : -1;
    if (t.date > "") sums.set(t.account, (sums.get(t.account) ?? 0) + sign * cents);
  }
  return sums.size;
}
function includesPass(q) {
  let n = 0;
  for (const t of transactions) if ((t.description ?? "").toLowerCase().includes(q)) n++;
  return n;
}
const view = (args) => call("storeQuery", { op: "transactionsView", args: { today, fy: "", from: 0, to: 60, ...args } });
const cold = () => call("engineDropCaches");

// One untimed pass, so the engine runs optimised code when timed.
view({});
const all = rounds(7, referencePass, () => view({}), cold);
const count = view({}).count;
report("view-ledger", all.ratio, 3, `${all.ms.toFixed(1)} ms against ${all.base.toFixed(1)} ms, ${count} rows`);

for (const q of ["w", "woolw"]) {
  const r = rounds(7, () => includesPass(q), () => view({ search: q }), cold);
  report(`view-ledger-search-${q.length}`, r.ratio, 3, `"${q}": ${r.ms.toFixed(1)} ms against ${r.base.toFixed(1)} ms`);
}

// A keystroke of a search with the list's texts already kept (what typing in
// the view asks for).
view({});
for (const q of ["w", "wo", "woo", "wool", "woolw"]) {
  const [ms] = clock(() => view({ search: q }));
  console.log(`  typing "${q}": ${ms.toFixed(1)} ms`);
}

// A scroll step: the same filters, another range.
view({});
let from = 0;
const [scroll] = clock(() => {
  for (let i = 0; i < 20; i++) view({ from: (from += 50), to: from + 60 });
});
console.log(`  a scroll step: ${(scroll / 20).toFixed(2)} ms`);

// An editor save of one transaction.
const serialise = median([0, 1, 2].map(() => clock(() => call("storeSerialisedLength"))[0]));
const ids = transactions.filter((t) => !t.upId && !t.bankTxId).map((t) => t.id);
let stamp = Date.parse("2026-12-02T00:00:00.000Z");
const saves = [];
for (let i = 0; i < 15; i++) {
  const id = ids[(i * 7919) % ids.length];
  const draft = { ...call("storeQuery", { op: "transactionDraft", args: { id, today } }), notes: `n${i}` };
  const [ms] = clock(() => {
    const now = new Date((stamp += 1000)).toISOString();
    call("storeChange", { op: "saveTransaction", args: { draft }, now, today });
    const p = call("storePreparePatch");
    if (p.upserts !== 1) throw new Error(`one save wrote ${p.upserts} rows`);
    call("storeWriteDone", { writeId: p.writeId, ok: true });
  });
  saves.push(ms);
}
const one = median(saves);
report("store-one-change-editor", one / serialise, 0.01, `${one.toFixed(2)} ms against ${serialise.toFixed(0)} ms`);
process.exit(status);
