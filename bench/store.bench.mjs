// The state store in WebAssembly under Node, on the synthetic 100,000-
// transaction ledger. Each figure is a ratio against a baseline measured in
// the same run:
//   store-one-change   one changed transaction (change, stamping, patch)
//                      against writing the whole document once (the engine's
//                      own serialisation of the document it holds)
//   store-load         db_read text to the hydrated document, against
//                      JSON.parse of the same text
//   store-build        the document built from the db_read text, against
//                      JSON.parse of the same text
//   store-import-10k   the patch of a change adding 10,000 imported
//                      transactions (one db_write) built, against
//                      JSON.stringify of those 10,000 records
import { ledgerText } from "./ledger_gen.mjs";
import { benchStatus, loadBenchEngine, median, report, time } from "./bench_util.mjs";

const { e, call, callRaw } = await loadBenchEngine();

const text = ledgerText({ transactions: 100000 });
const mb = (text.length / 1e6).toFixed(1);
const today = "2026-12-01";

// Loading and building. One untimed load first, so that the engine's code
// is compiled by the optimising tier (as it is in a running application)
// before anything is timed.
callRaw("storeLoadRead", [`{"today":"${today}","read":`, text, `}`]);
call("storeReset");
// Each round times JSON.parse of the text next to the engine's work, so that
// both see the same machine; the figure is the median of the rounds' ratios.
function against(work, before, rounds = 5) {
  const ratios = [], spent = [], parsed = [];
  for (let i = 0; i < rounds; i++) {
    before();
    const p = time(() => JSON.parse(text), 1);
    const t = time(work, 1);
    ratios.push(t / p);
    spent.push(t);
    parsed.push(p);
  }
  return { ratio: median(ratios), ms: median(spent), parse: median(parsed) };
}
// Releasing what the last run built is not part of building.
const build = against(() => callRaw("documentFromReadText", [`{"read":`, text, `}`]), () => call("documentFromReadDrop"));
call("documentFromReadDrop");
report("store-build", build.ratio, 1.6, `${build.ms.toFixed(0)} ms against ${build.parse.toFixed(0)} ms, ${mb} MB`);
const load = against(() => callRaw("storeLoadRead", [`{"today":"${today}","read":`, text, `}`]), () => call("storeReset"));
report("store-load", load.ratio, 2.0, `${load.ms.toFixed(0)} ms against ${load.parse.toFixed(0)} ms`);

// The first write after a load stores what the load stage changed.
let w = call("storePreparePatch");
if (w.writeId) call("storeWriteDone", { writeId: w.writeId, ok: true });

// One changed transaction.
const serialise = time(() => call("storeSerialisedLength"), 3);
const ids = call("storeGet", { keys: ["transactions"] }).transactions.map((t) => t.id);
let stamp = Date.parse("2026-12-02T00:00:00.000Z");
const one = time((i) => {
  const now = new Date((stamp += 1000)).toISOString();
  call("storeChange", { op: "updateRecord", args: { collection: "transactions", id: ids[(i * 7919) % ids.length], fields: { notes: `n${i}` } }, now, today });
  const p = call("storePreparePatch");
  if (p.upserts !== 1) throw new Error(`one change wrote ${p.upserts} rows`);
  call("storeWriteDone", { writeId: p.writeId, ok: true });
}, 15);
report("store-one-change", one / serialise, 0.01, `${one.toFixed(2)} ms against ${serialise.toFixed(0)} ms`);

// Importing 10,000 transactions. In the application the import pipeline
// makes the records inside the engine; here they are staged in the engine
// first (storeStageArgs, not timed). The change that appends them
// (storeChange with the staged arguments: the new collection, the stamps)
// comes first; the figure is the building of its patch: storePreparePatch
// from the changed document to the patch text (the rows of the new records,
// their keys looked up among the stored rows, the text written), kept in the
// engine as the shell asks for it. Against JSON.stringify of the same 10,000
// records, measured in each round next to the import so that both see the
// same machine. The change and the read of the patch text into JavaScript
// (the string the shell passes to db_write) are printed beside the figure.
const batch = JSON.parse(ledgerText({ transactions: 10000, format: "import" }));
const stringified = JSON.stringify(batch).length;
const stageArgs = JSON.stringify({ name: "import", args: { collection: "transactions", records: batch } });
const change = { op: "addRecords", argsFrom: "import", now: "2026-12-03T00:00:00.000Z", today };
const ratios = [], built = [], baseline = [], changed = [], handed = [];
for (let run = 0; run < 7; run++) {
  call("storeReset");
  callRaw("storeLoadRead", [`{"today":"${today}","read":`, text, `}`]);
  w = call("storePreparePatch");
  if (w.writeId) call("storeWriteDone", { writeId: w.writeId, ok: true });
  callRaw("storeStageArgs", stageArgs);
  const stringify = time(() => JSON.stringify(batch), 3);
  const a = performance.now();
  call("storeChange", change);
  const b = performance.now();
  const p = call("storePreparePatch", { apart: true });
  const c = performance.now();
  const patch = p.patchApart ? e.takePatchText() : p.patch;
  const d = performance.now();
  if (p.upserts !== 10000 || !p.writeId) throw new Error(`the import wrote ${p.upserts} rows`);
  if (!patch.startsWith('{"upserts":[{') || patch.length < stringified) throw new Error("the import's patch is not its text");
  call("storeWriteDone", { writeId: p.writeId, ok: true });
  if (call("storePreparePatch").writeId) throw new Error("the import needed more than one db_write");
  ratios.push((c - b) / stringify);
  built.push(c - b);
  baseline.push(stringify);
  changed.push(b - a);
  handed.push(d - c);
}
report(
  "store-import-10k",
  median(ratios),
  1.5,
  `patch ${median(built).toFixed(1)} ms against ${median(baseline).toFixed(1)} ms, one db_write; ` +
    `the change ${median(changed).toFixed(1)} ms and the read into JavaScript ${median(handed).toFixed(1)} ms besides`,
);
process.exit(benchStatus());
