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
import { ledgerText } from "./ledger_gen.mjs";
import { documentOfRead, journalOf, parseBalances, plainRead } from "./ledger_journal.mjs";
import { benchFailed, benchStatus, loadBenchEngine, median, report } from "./bench_util.mjs";

let ledgerBin = "ledger";
try {
  execFileSync(ledgerBin, ["--version"], { stdio: "ignore" });
} catch {
  console.log("bench: ledger-balances-warm ratio=NaN limit=0.02  (ledger is not installed: run tools/bootstrap --bench)");
  console.log("bench: ledger-balances-cold ratio=NaN limit=0.5");
  process.exit(1);
}

const { e, call, callRaw } = await loadBenchEngine();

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
    benchFailed(`balances disagree for ${a.id}: engine ${mine} cents, ledger ${other} cents`);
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
process.exit(benchStatus());
