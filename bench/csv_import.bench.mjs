// The statement import in WebAssembly under Node. Each figure is a ratio
// against a baseline measured in the same run, the median of the rounds:
//   csv-import-10k    a 10,000-row statement's bytes decoded, parsed, its
//   csv-import-100k   columns found and every row made a transaction (the
//                     worker's csvReadFile and csvFileRows), against
//                     papaparse (header: false) on the same bytes decoded
//   csv-overlap-10k   10,000 incoming rows compared with 100,000 held, cold:
//                     staged (the exact step through a fingerprint pool built
//                     anew) and previewed (near duplicates, totals), against
//                     a Map of the held rows' fingerprint texts that each
//                     incoming row is looked up in
import Papa from "papaparse";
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
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const today = "2026-12-01";

// A statement as internet banking writes it: dd/mm/yyyy, quoted descriptions
// (some with commas), signed amounts and a running balance.
function statement(rows) {
  const lines = ["Date,Description,Amount,Balance"];
  let balance = 500000;
  const places = ["SYDNEY", "NEWTOWN, NSW", "PARRAMATTA", "BONDI JUNCTION", "MELBOURNE VIC"];
  const shops = ["WOOLWORTHS", "COLES", "BP EXPRESS", "UBER *TRIP", "NETFLIX.COM", "TRANSFER TO SAVINGS", "SALARY ACME PTY LTD"];
  for (let i = 0; i < rows; i++) {
    const cents = i % 29 === 0 ? 345678 : -((i * 7919) % 25000) - 1;
    balance += cents;
    const d = new Date(Date.UTC(2022, 0, 1) + Math.floor(i / 40) * 86400000);
    const date = `${String(d.getUTCDate()).padStart(2, "0")}/${String(d.getUTCMonth() + 1).padStart(2, "0")}/${d.getUTCFullYear()}`;
    const desc = `${shops[i % shops.length]} ${1000 + (i % 8999)} ${places[i % places.length]}`;
    lines.push(`${date},"${desc}",${(cents / 100).toFixed(2)},${(balance / 100).toFixed(2)}`);
  }
  return new TextEncoder().encode(lines.join("\r\n") + "\r\n");
}

// The arguments' text and then the file's bytes, written into engine memory
// as the worker writes them.
const head = new TextEncoder().encode(JSON.stringify({ today }) + "\n");
function callWithBytes(op, bytes) {
  const mod = e.module;
  const ptr = mod._malloc(head.length + bytes.length);
  mod.HEAPU8.set(head, ptr);
  mod.HEAPU8.set(bytes, ptr + head.length);
  return mod.callBuffer(op, ptr, head.length + bytes.length);
}

function engineRead(bytes) {
  const read = ok(callWithBytes("csvReadFile", bytes));
  const answer = e.raw(
    "csvFileRows",
    JSON.stringify({ hasHeader: read.hasHeader, columnMap: read.columnMap, account: "acc-1", accounts: [], today }),
  );
  if (!answer.startsWith('{"ok"')) throw new Error(answer.slice(0, 200));
  return answer;
}

function papaRead(bytes) {
  return Papa.parse(new TextDecoder().decode(bytes), { header: false });
}

for (const [name, rows, limit] of [
  ["csv-import-10k", 10000, 3],
  ["csv-import-100k", 100000, 3],
]) {
  const bytes = statement(rows);
  // Untimed first runs, so both are compiled by the optimising tier.
  const check = JSON.parse(engineRead(bytes)).ok;
  if (check.rows.length / 5 + check.skipped.length !== rows) throw new Error(`${name}: ${check.rows.length / 5} rows read`);
  if (papaRead(bytes).data.length < rows) throw new Error(`${name}: papaparse read too few rows`);
  const ratios = [], spent = [], base = [];
  for (let round = 0; round < 7; round++) {
    let t = performance.now();
    papaRead(bytes);
    const p = performance.now() - t;
    t = performance.now();
    engineRead(bytes);
    const m = performance.now() - t;
    ratios.push(m / p);
    spent.push(m);
    base.push(p);
  }
  call("importClear");
  report(name, median(ratios), limit,
    `${median(spent).toFixed(0)} ms against ${median(base).toFixed(0)} ms, ${(bytes.length / 1e6).toFixed(1)} MB`);
}

// ---- Overlap: 10,000 incoming against 100,000 held --------------------------
const heldRead = ledgerText({ transactions: 100000 });
call("storeReset");
ok(e.raw("storeLoadRead", [`{"today":"${today}","read":`, heldRead, "}"]));
const held = call("storeGet", { keys: ["transactions"] }).transactions;
// A statement that overlaps what is held: every fifth row is a held row again
// (exact), the others new rows of the same accounts.
const incoming = JSON.parse(ledgerText({ transactions: 10000, format: "import", seed: 7 })).map((r) => {
  const { id: _id, ...rest } = r;
  return rest;
});
for (let i = 0; i < incoming.length; i += 5) {
  const h = held[(i * 37) % held.length];
  const { id: _id, updatedAt: _u, ...rest } = h;
  incoming[i] = rest;
}
const incomingText = JSON.stringify(incoming);

const fingerprint = (t) =>
  JSON.stringify([
    t.account ?? "",
    ["income", "received"].includes(t.type) ? "in" : ["expense", "sent", "invest", "save"].includes(t.type) ? "out" : null,
    t.date ?? "",
    Math.round((t.amount ?? 0) * 100),
    String(t.description ?? "").replace(/\s+/g, " ").trim().toLowerCase(),
  ]);
function baseline() {
  const pool = new Map();
  for (let i = 0; i < held.length; i++) {
    const k = fingerprint(held[i]);
    const list = pool.get(k);
    if (list) list.push(i);
    else pool.set(k, [i]);
  }
  let exact = 0;
  for (const r of incoming) if (pool.get(fingerprint(r))?.length) exact++;
  return exact;
}
function engineCompare() {
  call("importClear");
  const staged = ok(e.raw("importStage", ['{"transactions":', incomingText, "}"]));
  return call("storeQuery", { op: "importStagedPreview", args: { ticks: {}, stage: staged.stage } });
}
const expected = baseline();
const preview = engineCompare();
if (preview.exactCount !== expected)
  throw new Error(`csv-overlap-10k: the engine found ${preview.exactCount} exact duplicates, the baseline ${expected}`);
const ratios = [], spent = [], base = [];
for (let round = 0; round < 7; round++) {
  let t = performance.now();
  baseline();
  const b = performance.now() - t;
  t = performance.now();
  engineCompare();
  const m = performance.now() - t;
  ratios.push(m / b);
  spent.push(m);
  base.push(b);
}
call("importClear");
report("csv-overlap-10k", median(ratios), 3,
  `${median(spent).toFixed(0)} ms against ${median(base).toFixed(0)} ms, ${preview.exactCount} exact of 10,000`);

process.exit(benchStatus());
