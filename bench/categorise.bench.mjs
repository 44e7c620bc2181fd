// Categorisation figures in WebAssembly under Node, on the synthetic
// 100,000-transaction ledger held by the engine's state store:
//   view-category-guesses     the merchant key and the list suggestion of
//                             every transaction's description, the key cache
//                             emptied first (the columns read from the
//                             records are kept), against one JavaScript pass
//                             that lower-cases each description and tests it
//                             against one precompiled RegExp alternation of
//                             all the merchant rules' match texts
//   view-uncategorised-count  uncategorisedCount over the document after one
//                             transaction changed (the recount the side bar
//                             makes on every change), against the reference
//                             pass (read each transaction's date, amount,
//                             type and account; sum signed cents per account
//                             into a Map)
// Beside each figure: the same work with the key cache emptied, and the
// first pass after a load (nothing kept).
// Each round times the baseline next to the engine's work; the figure is the
// median of the rounds' ratios.
import { ledgerText } from "./ledger_gen.mjs";
import { loadBenchEngine, report, benchStatus } from "./bench_util.mjs";

const { e, call, callRaw } = await loadBenchEngine();

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
function clock(fn) {
  const a = performance.now();
  const r = fn();
  return [performance.now() - a, r];
}
function rounds(n, baseline, work, before = () => {}) {
  const ratios = [], spent = [], base = [];
  let last;
  for (let i = 0; i < n; i++) {
    const [b] = clock(baseline);
    before();
    const [w, r] = clock(work);
    last = r;
    ratios.push(w / b);
    spent.push(w);
    base.push(b);
  }
  return { ratio: median(ratios), ms: median(spent), base: median(base), last };
}

const text = ledgerText({ transactions: 100000 });
callRaw("storeLoadRead", ['{"today":"2026-12-01","read":', text, "}"]);
const transactions = JSON.parse(text)
  .records.filter((r) => r.collection === "transactions")
  .map((r) => JSON.parse(r.data));
const descriptions = transactions.map((t) => t.description ?? "");

// The baseline for the guesses: every match text in one alternation.
const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const alternation = new RegExp(call("merchantRules").map((r) => escape(r.match)).join("|"));
function regexPass() {
  let hits = 0;
  for (const d of descriptions) if (alternation.test(d.toLowerCase())) hits++;
  return hits;
}
// The reference pass of every view figure.
function referencePass() {
  const sums = new Map();
  for (const t of transactions) {
    const cents = Math.round(Math.abs(Number(t.amount) || 0) * 100);
    const sign = t.type === "income" || t.type === "received" ? 1 : -1;
    if (t.date > "") sums.set(t.account, (sums.get(t.account) ?? 0) + sign * cents);
  }
  return sums.size;
}

// Untimed first runs, so both sides run optimised code when timed.
regexPass();
referencePass();
call("viewCategoryGuesses");
call("storeQuery", { op: "uncategorisedCount", args: {} });

const guesses = rounds(7, regexPass, () => call("viewCategoryGuesses"), () => call("clearMerchantCaches"));
report(
  "view-category-guesses",
  guesses.ratio,
  2,
  `${guesses.ms.toFixed(1)} ms against ${guesses.base.toFixed(1)} ms; ${guesses.last.rows} descriptions, ` +
    `${guesses.last.keys} keys, ${guesses.last.suggested} suggested`,
);
const firstGuesses = rounds(5, regexPass, () => call("viewCategoryGuesses"), () => {
  call("engineDropCaches");
});
console.log(`      first pass after a load: ${firstGuesses.ms.toFixed(1)} ms (ratio ${firstGuesses.ratio.toFixed(4)})`);

// One transaction's notes change before each count, as an edit would.
const ids = transactions.slice(0, 64 * 7).filter((_, i) => i % 64 === 5).map((t) => t.id);
let edits = 0;
const editOne = () =>
  call("storeChange", {
    op: "updateRecord",
    args: { collection: "transactions", id: ids[edits % ids.length], fields: { notes: `note ${edits++}` } },
    now: "2026-12-01T00:00:00.000Z",
  });
const count = rounds(7, referencePass, () => call("storeQuery", { op: "uncategorisedCount", args: {} }), editOne);
report(
  "view-uncategorised-count",
  count.ratio,
  3,
  `${count.ms.toFixed(1)} ms against ${count.base.toFixed(1)} ms after one change; ${count.last.rows} rows, ` +
    `${count.last.merchants} merchants`,
);
const coldCount = rounds(7, referencePass, () => call("storeQuery", { op: "uncategorisedCount", args: {} }), () => {
  call("clearMerchantCaches");
  editOne(); // a new document, so the answer is not the one kept for the last
});
console.log(`      key cache emptied first: ${coldCount.ms.toFixed(1)} ms (ratio ${coldCount.ratio.toFixed(4)})`);
const firstCount = rounds(5, referencePass, () => call("storeQuery", { op: "uncategorisedCount", args: {} }), () => {
  call("engineDropCaches");
});
console.log(`      first pass after a load: ${firstCount.ms.toFixed(1)} ms (ratio ${firstCount.ratio.toFixed(4)})`);

process.exit(benchStatus());
