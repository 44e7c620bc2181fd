// The engine's balances against a plain-text accounting tool (Debian's
// `ledger`, installed by tools/bootstrap for make bench) on the synthetic
// 100,000-transaction ledger as plain accounts, written as a journal by
// bench/ledger_journal.mjs. The balances must agree to the cent.
//   ledger-balances-warm  accountBalances with the document already loaded
//                         (after a change of one transaction, as in the
//                         application) against the whole `ledger bal` run
//   ledger-balances-cold  the 100,000-row read result loaded into the engine
//                         and then the balances, against the same run
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { loadEngine } from "../tests/node/load-engine.mjs";
import { ledgerText } from "./ledger_gen.mjs";
import { documentOfRead, journalOf, parseBalances, plainRead } from "./ledger_journal.mjs";

let status = 0;
function report(name, ratio, limit, note) {
  console.log(`bench: ${name} ratio=${ratio.toFixed(4)} limit=${limit}${note ? `  (${note})` : ""}`);
  if (!(ratio <= limit)) status = 1;
}
function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

let ledgerBin = "ledger";
try {
  execFileSync(ledgerBin, ["--version"], { stdio: "ignore" });
} catch {
  console.log("bench: ledger-balances-warm ratio=NaN limit=0.02  (ledger is not installed: run tools/bootstrap --bench)");
  console.log("bench: ledger-balances-cold ratio=NaN limit=0.5");
  process.exit(1);
}

const e = await loadEngine();
const ok = (text) => {
  const a = JSON.parse(text);
  if ("error" in a) throw new Error(a.error);
  return a.ok;
};
const callRaw = (op, text) => ok(e.raw(op, text));
const call = (op, args = {}) => ok(e.raw(op, JSON.stringify(args)));

const today = "2026-12-01";
const text = plainRead(ledgerText({ transactions: 100000 }));
const doc = documentOfRead(text);
const dir = mkdtempSync(join(tmpdir(), "tolvar-ledger-"));
const journal = join(dir, "plain.ledger");
writeFileSync(journal, journalOf(doc));

const ledgerRun = () => execFileSync(ledgerBin, ["-f", journal, "bal", "--flat"], { encoding: "utf8", maxBuffer: 1 << 26 });
const ledgerTimes = [];
let ledgerOut = "";
for (let i = 0; i < 3; i++) {
  const a = performance.now();
  ledgerOut = ledgerRun();
  ledgerTimes.push(performance.now() - a);
}
const ledgerMs = median(ledgerTimes);
rmSync(dir, { recursive: true, force: true });

// Loading and the balances, cold. One untimed load first, so the engine runs
// optimised code when timed.
const load = () => callRaw("storeLoadRead", [`{"today":"${today}","read":`, text, `}`]);
load();
const coldTimes = [];
let balances;
for (let i = 0; i < 5; i++) {
  call("storeReset");
  call("engineDropCaches");
  const a = performance.now();
  load();
  balances = call("storeQuery", { op: "accountBalances" });
  coldTimes.push(performance.now() - a);
}

// Agreement to the cent, account by account.
const theirs = parseBalances(ledgerOut);
for (const a of doc.accounts) {
  const mine = Math.round(balances[a.id] * 100);
  const other = theirs.get(a.id.replace(/[^A-Za-z0-9_-]/g, "_")) ?? 0;
  if (mine !== other) {
    console.log(`bench: balances disagree for ${a.id}: engine ${mine} cents, ledger ${other} cents`);
    status = 1;
  }
}

// Warm: the document loaded, one transaction changed, the balances asked.
const ids = doc.transactions.map((t) => t.id);
let stamp = Date.parse("2026-12-02T00:00:00.000Z");
const warmTimes = [];
for (let i = 0; i < 12; i++) {
  const now = new Date((stamp += 1000)).toISOString();
  call("storeChange", { op: "updateRecord", args: { collection: "transactions", id: ids[(i * 7919) % ids.length], fields: { notes: `n${i}` } }, now, today });
  const a = performance.now();
  call("storeQuery", { op: "accountBalances" });
  warmTimes.push(performance.now() - a);
}
const warmMs = median(warmTimes.slice(2));
const coldMs = median(coldTimes);
report("ledger-balances-warm", warmMs / ledgerMs, 0.02, `${warmMs.toFixed(2)} ms against ledger bal ${ledgerMs.toFixed(0)} ms, ${doc.accounts.length} accounts agree`);
report("ledger-balances-cold", coldMs / ledgerMs, 0.5, `load and balances ${coldMs.toFixed(0)} ms against ${ledgerMs.toFixed(0)} ms`);
process.exit(status);
