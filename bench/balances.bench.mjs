// Balances in WebAssembly under Node on the synthetic 100,000-transaction
// ledger, each against the reference pass measured in the same run: one
// JavaScript loop over the same ledger parsed into plain objects that reads
// each transaction's date, amount, type and account and sums signed cents
// per account into a Map.
//   view-account-balances   accountBalances of every account
//   view-balance-history    balanceHistory of every spendable account over 365 days
// Each engine run follows a change of one transaction, as in the application:
// the document is new, so no view model is remembered, and the facts the
// balances read are kept for every chunk of the list the change left alone.
// The figure with every cache dropped is printed beside it.
import { ledgerText } from "./ledger_gen.mjs";
import { loadBenchEngine, median, report, benchStatus } from "./bench_util.mjs";

const { e, call, callRaw } = await loadBenchEngine();

const text = ledgerText({ transactions: 100000 });
const today = "2026-12-01";
callRaw("storeLoadRead", [`{"today":"${today}","read":`, text, `}`]);
const doc = JSON.parse(e.raw("storeState", "{}")).ok;
const txs = doc.transactions;

const sign = { expense: -1, income: 1, received: 1, sent: -1, invest: -1, save: -1 };
let sink = 0;
function referencePass() {
  const sums = new Map();
  for (const t of txs) {
    if (t.date < "") continue;
    const s = sign[t.type] ?? 0;
    const c = Math.round(Math.abs(t.amount) * 100) * s;
    sums.set(t.account, (sums.get(t.account) ?? 0) + c);
  }
  sink += sums.size;
}

let stamp = Date.parse("2026-12-02T00:00:00.000Z");
let edits = 0;
function changeOne() {
  const now = new Date((stamp += 1000)).toISOString();
  const id = txs[(edits * 7919) % txs.length].id;
  call("storeChange", { op: "updateRecord", args: { collection: "transactions", id, fields: { notes: `n${edits++}` } }, now, today });
}

// Each round times the reference pass next to the engine's work, so both see
// the same machine; the figure is the median of the rounds' ratios.
function against(work, before, rounds = 9) {
  for (let i = 0; i < 3; i++) {
    referencePass();
    before();
    work();
  }
  const ratios = [], spent = [], base = [];
  for (let i = 0; i < rounds; i++) {
    let a = performance.now();
    referencePass();
    const r = performance.now() - a;
    before();
    a = performance.now();
    work();
    const t = performance.now() - a;
    ratios.push(t / r);
    spent.push(t);
    base.push(r);
  }
  return { ratio: median(ratios), ms: median(spent), base: median(base) };
}
const dropAll = () => call("engineDropCaches");

const balancesView = () => call("storeQuery", { op: "accountBalances" });
const balances = against(balancesView, changeOne);
const balancesCold = against(balancesView, dropAll, 5);
report("view-account-balances", balances.ratio, 3,
  `${balances.ms.toFixed(2)} ms against ${balances.base.toFixed(2)} ms, ${txs.length} transactions; ` +
  `${balancesCold.ms.toFixed(0)} ms with every cache dropped`);
const historyView = () => call("storeQuery", { op: "balanceHistory", args: { today, days: 365 } });
const history = against(historyView, changeOne);
const historyCold = against(historyView, dropAll, 5);
report("view-balance-history", history.ratio, 3,
  `${history.ms.toFixed(2)} ms against ${history.base.toFixed(2)} ms; ${historyCold.ms.toFixed(0)} ms with every cache dropped`);
if (sink < 0) console.log(sink);
process.exit(benchStatus());
