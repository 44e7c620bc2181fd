// View-model figures: each view model timed in WebAssembly on the synthetic
// 100,000-transaction ledger, as a ratio against a baseline measured in the
// same process, printed as "bench: view-NAME ratio=R limit=L". The run fails
// when any ratio is over its limit.
//
// To add a figure, add a module bench/view_models/NAME.mjs (this file loads
// every one; never edit it for a new figure) that exports
//
//   export const figures = [{
//     name: "account-balances",     // printed as view-account-balances
//     limit: 3,                     // the ratio to stay within
//     setup(ctx) {},                // optional, once, untimed
//     before(ctx, round) {},        // optional, untimed, before each timed run
//     run(ctx) { return ctx.call("storeQuery", { op: "accountBalancesView", args: { today: ctx.today } }); },
//     check(ctx, result) {},        // optional: throw when the result is wrong
//     baseline: "reference",        // or a function(ctx) timed the same way
//     cold: true,                   // false: caches kept between runs
//   }];
//
// The baseline "reference" is the reference pass: over the same ledger parsed
// by JSON.parse into plain objects (ctx.state), one loop reading each
// transaction's date, amount, type and account and summing signed cents per
// account into a Map. A cold figure (the default) has the engine's caches
// emptied (engineDropCaches: memo tables, ledger columns) before each timed
// run, so memoisation cannot make it trivial; an incremental figure
// ("NAME-after-change") sets cold: false and changes the document in
// `before` (ctx.changeOne(round) changes one transaction). Each round times
// the figure once and its baseline next to it (the median of a few passes,
// the baseline being short); the figure is the median of the rounds' ratios.
//
// The engine holds the ledger in its session store (loaded from the db_read
// text and written once, as the application does at start), so a view model
// is asked for through its session form, storeQuery {op, args}, which reads
// the current document without it being sent across (engineDropCaches also
// empties storeQuery's memo). ctx offers:
//   ctx.call(op, args)     an engine operation's result (throws on an error)
//   ctx.callRaw(op, text)  the same with the arguments' JSON text
//   ctx.engine             the loaded engine (tests/node/load-engine.mjs)
//   ctx.state              the current document as plain JavaScript objects
//   ctx.today, ctx.transactions (the count), ctx.reference() (the pass)
//   ctx.changeOne(i)       one transaction's notes changed through the store
//
// FIGURES=name,name node bench/view_models.bench.mjs runs only those.
import { readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { ledgerText } from "./ledger_gen.mjs";
import { loadBenchEngine, median } from "./bench_util.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const ROUNDS = Number(process.env.ROUNDS ?? 7);
const TRANSACTIONS = Number(process.env.TRANSACTIONS ?? 100000);

const { e, call, callRaw } = await loadBenchEngine();

function timeOnce(fn) {
  const a = performance.now();
  const result = fn();
  return { ms: performance.now() - a, result };
}

// The ledger, loaded as the application loads it, and its first write.
const today = "2026-12-01";
const text = ledgerText({ transactions: TRANSACTIONS });
callRaw("storeLoadRead", [`{"today":"${today}","read":`, text, `}`]);
function writePending() {
  const w = call("storePreparePatch");
  if (w.writeId) call("storeWriteDone", { writeId: w.writeId, ok: true });
}
writePending();
let state = JSON.parse(call("storeDocumentText"));

// The reference pass.
const SIGN = { expense: -1, income: 1, received: 1, sent: -1, transfer: 0, invest: -1, save: -1 };
function reference() {
  const sums = new Map();
  const list = state.transactions;
  for (let i = 0; i < list.length; i++) {
    const t = list[i];
    if (!(t.date <= today)) continue;
    const sign = SIGN[t.type] ?? 0;
    if (sign === 0) continue;
    const a = typeof t.amount === "number" && Number.isFinite(t.amount) ? t.amount : 0;
    const cents = sign * Math.round(Math.abs(a) * 100);
    sums.set(t.account, (sums.get(t.account) ?? 0) + cents);
  }
  return sums;
}

let stamp = Date.parse("2026-12-02T00:00:00.000Z");
let changes = 0;
const ids = state.transactions.map((t) => t.id);
const ctx = {
  engine: e,
  call,
  callRaw,
  today,
  get state() {
    return state;
  },
  transactions: ids.length,
  reference,
  // One transaction's notes changed and written, as a user's edit is; the
  // plain copy (ctx.state) is read again so a baseline sees the change too.
  // The notes are new on every call: figures later in the run ask for the
  // same rounds, and notes set to what they already are would change nothing
  // (the document, and every answer kept for it, would stay).
  changeOne(i, { refresh = false } = {}) {
    const now = new Date((stamp += 1000)).toISOString();
    const id = ids[(i * 7919) % ids.length];
    const notes = `n${i}-${++changes}`;
    call("storeChange", { op: "updateRecord", args: { collection: "transactions", id, fields: { notes } }, now, today });
    writePending();
    if (refresh) state = JSON.parse(call("storeDocumentText"));
  },
};

// Every figure module, in name order.
const only = process.env.FIGURES ? new Set(process.env.FIGURES.split(",")) : null;
const figures = [];
const dir = join(here, "view_models");
for (const file of readdirSync(dir).filter((f) => f.endsWith(".mjs")).sort()) {
  const mod = await import(pathToFileURL(join(dir, file)).href);
  if (!Array.isArray(mod.figures)) throw new Error(`${file} exports no list of figures`);
  for (const f of mod.figures) {
    if (typeof f.name !== "string" || typeof f.run !== "function" || !(f.limit > 0))
      throw new Error(`${file}: a figure needs a name, a limit and run()`);
    if (!only || only.has(f.name)) figures.push({ file, ...f });
  }
}

let status = 0;
for (const f of figures) {
  try {
    const baseline = typeof f.baseline === "function" ? () => f.baseline(ctx) : reference;
    const cold = f.cold !== false;
    f.setup?.(ctx);
    // Untimed first runs, so that both sides are compiled by their optimising
    // tiers before anything is timed.
    for (let k = 0; k < 2; k++) {
      if (cold) call("engineDropCaches");
      const r = f.run(ctx);
      if (k === 0) f.check?.(ctx, r);
      baseline();
    }
    const ratios = [], spent = [], base = [];
    for (let round = 0; round < ROUNDS; round++) {
      f.before?.(ctx, round);
      if (cold) call("engineDropCaches");
      const t = timeOnce(() => f.run(ctx));
      const b = median([0, 1, 2].map(() => timeOnce(baseline).ms));
      ratios.push(t.ms / b);
      spent.push(t.ms);
      base.push(b);
    }
    const ratio = median(ratios);
    console.log(
      `bench: view-${f.name} ratio=${ratio.toFixed(3)} limit=${f.limit}` +
        `  (${median(spent).toFixed(2)} ms against ${median(base).toFixed(2)} ms${cold ? ", cold" : ""})`,
    );
    if (!(ratio <= f.limit)) status = 1;
  } catch (err) {
    console.log(`bench: view-${f.name} failed: ${err.message}`);
    status = 1;
  }
}
process.exit(status);
