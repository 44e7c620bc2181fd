// Ledger figures in WebAssembly under Node, on the synthetic 100,000-
// transaction ledger held by the engine's state store (view-ledger and
// view-ledger-search, the cold view model against the reference pass, are in
// bench/view_models/ledger.mjs):
//   store-one-change-editor  an editor save of one transaction (change,
//                        stamping, patch) against writing the whole document
//                        once
// Beside it: a keystroke of a search with the texts kept, and the model for
// another range of the same list (a scroll step).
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

const today = "2026-12-01";
const text = ledgerText({ transactions: 100000 });
callRaw("storeLoadRead", [`{"today":"${today}","read":`, text, "}"]);
let w = call("storePreparePatch");
if (w.writeId) call("storeWriteDone", { writeId: w.writeId, ok: true });
const transactions = JSON.parse(text)
  .records.filter((r) => r.collection === "transactions" && !r.deleted_at)
  .map((r) => JSON.parse(r.data));

const view = (args) => call("storeQuery", { op: "transactionsView", args: { today, fy: "", from: 0, to: 60, ...args } });
const cold = () => call("engineDropCaches");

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
