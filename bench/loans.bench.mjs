// The Loans view model in WebAssembly under Node, for 1,000 loans held by the
// state store, timed cold (every engine cache and the query memo dropped
// first), against a plain-JavaScript loop over the same loans that does the
// same arithmetic with plain numbers: each loan's schedule, the schedule
// without its extra repayment where it has one, and the APR search with its
// fees. The view model also counts the repayments fallen due, totals, dates
// and every text, and crosses into JavaScript as JSON; the figure is the
// median of the rounds' ratios.
//   view-loans   loansView (storeQuery, cold) against the loop
import { loadEngine } from "../tests/node/load-engine.mjs";
import { benchStatus, median, report } from "./bench_util.mjs";

const e = await loadEngine();
const ok = (text) => {
  const a = JSON.parse(text);
  if ("error" in a) throw new Error(a.error);
  return a.ok;
};
const call = (op, args = {}) => ok(e.raw(op, JSON.stringify(args)));

// 1,000 loans of every kind and frequency, from a fixed seed: mostly
// mortgages and car loans, some with extra repayments and fees, a few
// student loans repaid through tax.
function makeLoans(n) {
  let seed = 20261221;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const pick = (xs) => xs[Math.floor(rand() * xs.length)];
  const loans = [];
  for (let i = 0; i < n; i++) {
    const kind = pick(["mortgage", "mortgage", "mortgage", "car", "car", "personal", "other", "student"]);
    const freq = pick(["weekly", "fortnightly", "monthly", "monthly", "monthly", "quarterly"]);
    const mortgage = kind === "mortgage";
    const year = 2012 + Math.floor(rand() * 15);
    const month = 1 + Math.floor(rand() * 12);
    const day = 1 + Math.floor(rand() * 28);
    loans.push({
      id: `loan-${i}`,
      name: kind === "student" ? "" : `${kind} ${i}`,
      kind,
      principal: mortgage ? 200000 + Math.round(rand() * 900000) : 5000 + Math.round(rand() * 60000),
      annualRate: kind === "student" ? 3.2 : Math.round((2 + rand() * 10) * 100) / 100,
      freq,
      termYears: kind === "student" ? "" : mortgage ? pick([20, 25, 30]) : pick([1, 2, 3, 5, 7]),
      startDate: `${year}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`,
      extra: rand() < 0.4 ? pick([50, 100, 250, 500, 1000]) : "",
      upfrontFees: rand() < 0.5 ? pick([300, 600, 1500, 2000]) : "",
      periodicFees: rand() < 0.3 ? pick([5, 10, 15]) : "",
      propertyValue: mortgage ? 900000 : "",
      lender: "",
      purpose: "owner",
      repaymentType: "pi",
      rateType: "variable",
      fixedYears: "",
      offsetAccountId: "",
      switchOther: "",
      updatedAt: "2026-01-01T00:00:00.000Z",
    });
  }
  return loans;
}

// The same arithmetic in plain JavaScript.
const PER_YEAR = { weekly: 52, fortnightly: 26, monthly: 12, quarterly: 4, annually: 1 };
const num = (v) => (v === "" || v === null || v === undefined ? 0 : Number(v));
function paymentFor(pv, r, n) {
  if (Math.abs(r) < 1e-9) r = 0;
  if (!(n > 0)) return 0;
  if (r === 0) return pv / n;
  const g = Math.pow(1 + r, n);
  return (pv * r * g) / (g - 1);
}
function schedule(principal, r, each) {
  const rows = [];
  if (!(each > principal * r)) return { rows, interest: 0, total: 0 };
  let b = principal, interest = 0, total = 0;
  for (let k = 1; k <= 2400 && b > 0.005; k++) {
    const i = b * r;
    const pay = Math.min(each, b + i);
    b -= pay - i;
    rows.push({ n: k, payment: pay, interest: i, principal: pay - i, balance: Math.max(b, 0) });
    interest += i;
    total += pay;
  }
  return { rows, interest, total };
}
function apr(principal, payment, n, perYear) {
  if (!(principal > 0 && payment > 0 && n > 0)) return null;
  if (paymentFor(principal, 1, n) < payment) return null;
  let lo = 0, hi = 1;
  for (let i = 0; i < 60; i++) {
    const mid = (lo + hi) / 2;
    if (paymentFor(principal, mid, n) < payment) lo = mid;
    else hi = mid;
  }
  return ((lo + hi) / 2) * perYear * 100;
}
function plainLoop(loans) {
  let check = 0;
  for (const l of loans) {
    const perYear = PER_YEAR[l.freq] ?? 12;
    const principal = Math.max(0, num(l.principal));
    const r = Math.min(100, Math.max(0, num(l.annualRate))) / 100 / perYear;
    const n = Math.round(num(l.termYears) * perYear);
    const extra = Math.max(0, num(l.extra));
    const payment = paymentFor(principal, r, n);
    const withExtra = schedule(principal, r, payment + extra);
    const base = extra > 0 ? schedule(principal, r, payment) : withExtra;
    const rate = apr(principal - num(l.upfrontFees), payment + num(l.periodicFees), n, perYear);
    check += withExtra.rows.length + base.rows.length + (rate ?? 0);
  }
  return check;
}

const loans = makeLoans(1000);
const today = "2026-12-21";
call("storeLoad", { document: { schemaVersion: 6, loans }, today });
const args = { op: "loansView", args: { today, format: "slash" } };
const view = () => call("storeQuery", args);

// Untimed first runs, so both sides run optimised code when timed.
const first = view();
if (first.loans.length !== loans.length) throw new Error(`the view shows ${first.loans.length} loans of ${loans.length}`);
plainLoop(loans);
plainLoop(loans);

// Each loop's answer is kept, so none of its work can be left out.
let sink = 0;
const ratios = [], spent = [], plain = [];
for (let round = 0; round < 7; round++) {
  const a = performance.now();
  sink += plainLoop(loans);
  const b = performance.now();
  call("engineDropCaches");
  const c = performance.now();
  view();
  const d = performance.now();
  plain.push(b - a);
  spent.push(d - c);
  ratios.push((d - c) / (b - a));
}
report("view-loans", median(ratios), 3,
  `${median(spent).toFixed(1)} ms against ${median(plain).toFixed(1)} ms, ${loans.length} loans`);
if (!Number.isFinite(sink)) throw new Error("the plain loop went wrong");
process.exit(benchStatus());
