// Transfer pairing in WebAssembly under Node, on the synthetic 100,000-
// transaction ledger, against the reference pass: over the same ledger parsed
// with JSON.parse into plain objects, one loop that reads every transaction's
// date, amount, type and account and sums signed cents per account in a Map.
//   view-transfer-candidates   transferCandidates over the session's
//                              document after one change (what was read of
//                              unchanged chunks kept); beside it the same
//                              with every cache emptied before each run
//   store-repair-one-change    one changed paired leg through the store (the
//                              repair looks at its pair group only), against
//                              writing the whole document once, as
//                              store-one-change is measured
//   view-transfer-check-after-change
//                              the transfer-check inbox item after one change,
//                              what was kept for the document before reused
import { ledgerText } from "./ledger_gen.mjs";
import { benchStatus, loadBenchEngine, median, report, time } from "./bench_util.mjs";

const { e, call, callRaw } = await loadBenchEngine();

const text = ledgerText({ transactions: 100000 });
const today = "2026-12-01";
callRaw("storeLoadRead", [`{"today":"${today}","read":`, text, `}`]);
let w = call("storePreparePatch");
if (w.writeId) call("storeWriteDone", { writeId: w.writeId, ok: true });

const SIGN = { income: 1, received: 1, expense: -1, sent: -1, invest: -1, save: -1, transfer: 0 };
const plain = JSON.parse(text).records.filter((r) => r.collection === "transactions" && !r.deleted_at).map((r) => JSON.parse(r.data));
let sink = 0;
function referencePass() {
  const sums = new Map();
  for (const t of plain) {
    if (typeof t.date !== "string") continue;
    const cents = Math.round(Math.abs(Number(t.amount) || 0) * 100) * (SIGN[t.type] ?? 0);
    sums.set(t.account, (sums.get(t.account) ?? 0) + cents);
  }
  sink += sums.size;
}
for (let i = 0; i < 5; i++) referencePass();

// Candidates: each round times the reference pass next to the engine's work.
const unpaired = call("storeQuery", { op: "transferCandidates", args: {} });
const ratios = [], spent = [], base = [];
for (let round = 0; round < 7; round++) {
  const r = time(referencePass, 3);
  const c = time(() => call("storeQuery", { op: "transferCandidates", args: {} }), 1, () => call("engineDropCaches"));
  ratios.push(c / r);
  spent.push(c);
  base.push(r);
}
// Beside it, the same after one change, with what was kept of the
// unchanged chunks.
const warm = [];
{
  const ids = call("storeGet", { keys: ["transactions"] }).transactions.map((t) => t.id);
  let at = Date.parse("2026-12-01T12:00:00.000Z");
  call("storeQuery", { op: "transferCandidates", args: {} });
  for (let i = 0; i < 7; i++) {
    const now = new Date((at += 1000)).toISOString();
    call("storeChange", { op: "updateRecord", args: { collection: "transactions", id: ids[(i * 7919) % ids.length], fields: { notes: `w${i}` } }, now, today });
    const a = performance.now();
    call("storeQuery", { op: "transferCandidates", args: {} });
    warm.push(performance.now() - a);
    const p = call("storePreparePatch");
    call("storeWriteDone", { writeId: p.writeId, ok: true });
  }
}
// The figure is the candidates as the review asks for them after a change
// (as the other view figures are measured); the cold one is printed beside.
report(
  "view-transfer-candidates",
  median(warm) / median(base),
  10,
  `${median(warm).toFixed(1)} ms against ${median(base).toFixed(1)} ms after one change, ${unpaired.length} pairs offered; ` +
    `with every cache emptied ${median(spent).toFixed(1)} ms, ${median(ratios).toFixed(1)}x`,
);

// One change to a paired leg's notes: the repair runs over its group only.
const serialise = time(() => call("storeSerialisedLength"), 3);
const legs = call("storeGet", { keys: ["transactions"] }).transactions.filter((t) => t.transferPairId).map((t) => t.id);
let stamp = Date.parse("2026-12-02T00:00:00.000Z");
const one = time((i) => {
  const now = new Date((stamp += 1000)).toISOString();
  call("storeChange", { op: "updateRecord", args: { collection: "transactions", id: legs[(i * 7919) % legs.length], fields: { notes: `n${i}` } }, now, today });
  const p = call("storePreparePatch");
  if (p.upserts !== 1) throw new Error(`one change wrote ${p.upserts} rows`);
  call("storeWriteDone", { writeId: p.writeId, ok: true });
}, 15);
report("store-repair-one-change", one / serialise, 0.01, `${one.toFixed(2)} ms against ${serialise.toFixed(0)} ms, ${legs.length} paired legs`);

// The shell's check after every change: the transfer-check inbox item of
// the changed document, with what was kept from the document before (only
// the changed record's chunk is looked at again), against the reference pass.
call("storeQuery", { op: "transferCheckInboxItem", args: {} });
const ids = call("storeGet", { keys: ["transactions"] }).transactions.map((t) => t.id);
const after = [], refs = [];
let asked = null;
for (let round = 0; round < 7; round++) {
  refs.push(time(referencePass, 3));
  after.push(
    time(
      () => (asked = call("storeQuery", { op: "transferCheckInboxItem", args: {} })),
      1,
      (i) => {
        const now = new Date((stamp += 1000)).toISOString();
        call("storeChange", { op: "updateRecord", args: { collection: "transactions", id: ids[(round * 7919 + i) % ids.length], fields: { notes: `m${round}` } }, now, today });
      },
    ),
  );
}
report(
  "view-transfer-check-after-change",
  median(after) / median(refs),
  1,
  `${median(after).toFixed(1)} ms against ${median(refs).toFixed(1)} ms, "${asked?.summary}"`,
);
if (sink < 0) console.log(sink);
process.exit(benchStatus());
