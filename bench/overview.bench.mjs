// The Overview's figures in WebAssembly under Node, on the synthetic
// 100,000-transaction ledger held by the state store, from the figure
// module bench/view_models/overview.mjs. Each is a ratio against the
// reference pass measured in the same round: over the same ledger parsed by
// JSON.parse into plain objects, one loop that reads each transaction's
// date, amount, type and account and sums signed cents per account.
//   view-overview               cold: every cache emptied before each round
//   view-overview-after-change  one transaction changed before each round
import { loadEngine } from "../tests/node/load-engine.mjs";
import { ledgerText } from "./ledger_gen.mjs";
import { figures } from "./view_models/overview.mjs";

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
const today = "2026-11-30";
const month = today.slice(0, 7);
callRaw("storeLoadRead", [`{"today":"${today}","read":`, text, `}`]);
const w = call("storePreparePatch");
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
    if (t.date >= month) dated++;
    const cents = Math.round(t.amount * 100) * (IN.has(t.type) ? 1 : t.type === "transfer" ? 0 : -1);
    sums.set(t.account, (sums.get(t.account) ?? 0) + cents);
  }
  sink += sums.size + dated;
}

let stamp = Date.parse("2026-12-01T00:00:00.000Z");
const ids = transactions.map((t) => t.id);
const ctx = {
  today,
  call,
  changeOne: (round) =>
    call("storeChange", {
      op: "updateRecord",
      args: { collection: "transactions", id: ids[(round * 7919) % ids.length], fields: { notes: `n${round}-${stamp}` } },
      now: new Date((stamp += 1000)).toISOString(),
      today,
    }),
};

let round = 0;
for (const f of figures) {
  const cold = f.cold !== false;
  if (f.setup) f.setup(ctx);
  // Untimed first rounds, so both sides run optimised code when timed.
  for (let i = 0; i < 2; i++) {
    referencePass();
    if (f.before) f.before(ctx, round++);
    if (cold) call("engineDropCaches");
    f.check(ctx, f.run(ctx));
  }
  const ratios = [], spent = [], reference = [];
  for (let i = 0; i < (cold ? 5 : 9); i++) {
    const a = performance.now();
    referencePass();
    const b = performance.now();
    if (f.before) f.before(ctx, round++);
    if (cold) call("engineDropCaches");
    const c = performance.now();
    const out = f.run(ctx);
    const d = performance.now();
    sink += out.streams.length;
    ratios.push((d - c) / (b - a));
    spent.push(d - c);
    reference.push(b - a);
  }
  report(`view-${f.name}`, median(ratios), f.limit, `${median(spent).toFixed(1)} ms against ${median(reference).toFixed(2)} ms`);
}
if (sink === 0) console.log("");
process.exit(status);
