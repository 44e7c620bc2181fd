// Memory of the state store at 100,000 transactions, each measurement in a
// process of its own (memory only grows, so one measurement cannot follow
// another in the same process):
//   store-memory              the engine's WebAssembly memory after loading
//                             the db_read text in parts (storeLoadReadPart,
//                             as the shell is to hand it over), against the
//                             V8 heap that JSON.parse of the same text holds;
//                             the memory after a load of the whole text in
//                             one call (storeLoadRead) is printed beside it
//   store-memory-after-write  the engine's memory after the first write
//                             (its patch kept apart) and the daily backup
//                             (the document's text read out a piece at a
//                             time, storeDocumentTextNext),
//                             against what it was after loading
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";

const TRANSACTIONS = 100000;
const today = "2026-12-01";
const role = process.argv[2];
const mb = (n) => (n / 1e6).toFixed(1);

if (role === "v8") {
  // The heap JSON.parse's result holds, the text itself not counted.
  const { ledgerText } = await import("./ledger_gen.mjs");
  const text = ledgerText({ transactions: TRANSACTIONS });
  globalThis.gc();
  const before = process.memoryUsage().heapUsed;
  const parsed = JSON.parse(text);
  globalThis.gc();
  const held = process.memoryUsage().heapUsed - before;
  if (!Array.isArray(parsed.records)) throw new Error("no records");
  console.log(JSON.stringify({ held }));
} else if (role === "engine" || role === "engine-whole") {
  const { ledgerText } = await import("./ledger_gen.mjs");
  const { loadEngine } = await import("../tests/node/load-engine.mjs");
  const text = ledgerText({ transactions: TRANSACTIONS });
  const e = await loadEngine();
  const ok = (answer) => {
    const a = JSON.parse(answer);
    if ("error" in a) throw new Error(a.error);
    return a.ok;
  };
  const heap = () => ok(e.raw("engineMemory", "{}"));
  if (role === "engine") {
    const { loadReadInParts } = await import("../app/core/engine_memory.mjs");
    loadReadInParts(e.raw, text, today);
  } else {
    ok(e.raw("storeLoadRead", [`{"today":"${today}","read":`, text, `}`]));
  }
  const loaded = heap();
  // The first write after the load, then the daily backup.
  const w = ok(e.raw("storePreparePatch", '{"apart":true}'));
  if (w.patchApart) e.takePatchText();
  if (w.writeId) ok(e.raw("storeWriteDone", JSON.stringify({ writeId: w.writeId, ok: true })));
  const backup = e.takeDocumentText();
  if (!backup.startsWith('{"transactions":[') || !backup.endsWith("}")) throw new Error("the backup is not the document");
  const written = heap();
  console.log(JSON.stringify({ loaded, written, upserts: w.upserts, backup: backup.length }));
} else {
  const self = fileURLToPath(import.meta.url);
  const run = (r, flags = []) => JSON.parse(execFileSync(process.execPath, [...flags, self, r], { encoding: "utf8", maxBuffer: 1 << 20 }));
  const v8 = run("v8", ["--expose-gc"]);
  const engine = run("engine");
  const whole = run("engine-whole");
  let status = 0;
  const report = (name, ratio, limit, note) => {
    console.log(`bench: ${name} ratio=${ratio.toFixed(3)} limit=${limit}  (${note})`);
    if (!(ratio <= limit)) status = 1;
  };
  report(
    "store-memory",
    engine.loaded.heap / v8.held,
    2,
    `${mb(engine.loaded.heap)} MB of engine memory (${mb(engine.loaded.used)} MB in use) against ${mb(v8.held)} MB of V8 heap; ` +
      `${mb(whole.loaded.heap)} MB when the text is handed over whole`,
  );
  report(
    "store-memory-after-write",
    engine.written.heap / engine.loaded.heap,
    1.2,
    `${mb(engine.written.heap)} MB after a write of ${engine.upserts} rows and a ${mb(engine.backup)} MB backup, ${mb(engine.loaded.heap)} MB after loading`,
  );
  process.exit(status);
}
