// The program's side of the kill test: loads the document through the shell's
// persistence module (real engine, real `tolvar --invoke` host commands on
// the data folder in XDG_DATA_HOME) and then either
//   stream  makes changes without end, printing "ack N" after the write of
//           change N is known to be in the database, until it is killed; or
//   check   loads again and prints the document's figures as one JSON line.
import { engineCalls, makeHost, makeStore, MemoryStorage } from "../node/persistence-harness.mjs";

const mode = process.argv[2];
const dataHome = process.env.XDG_DATA_HOME;
const host = makeHost(dataHome);
const clock = { t: Date.parse("2026-12-20T00:00:00.000Z") };
// The check takes no backup: a whole large document does not fit in one
// command-line argument of `tolvar --invoke`.
const storage = new MemoryStorage(mode === "check" ? { tolvar_last_backup: "2026-12-20" } : {});
const s = await makeStore({ host, storage, now: () => new Date(clock.t) });
const r = await s.p.load(s.services);
if (!r.hydrated) {
  console.log(JSON.stringify({ loadError: r.loadError }));
  process.exit(1);
}
await s.p.idle();

if (mode === "check") {
  const e = await engineCalls();
  const doc = e.call("storeState");
  const warnings = s.logged.filter(([k]) => k === "warn").map(([, m, d]) => `${m} ${d}`);
  const amounts = Object.fromEntries(doc.transactions.map((t) => [t.id, t.amount]));
  console.log(JSON.stringify({ warnings, errors: s.logged.filter(([k]) => k === "error").map((e) => e.slice(1).map(String).join(" ")), amounts, deleted: doc._deleted.map((t) => t.id) }));
  process.exit(0);
}

// stream: each change adds one transaction and edits an earlier one, so a
// lost write shows as a missing record or a stale amount.
for (let n = 1; ; n++) {
  clock.t += 1000;
  s.p.change("addRecords", {
    collection: "transactions",
    records: [{ id: `k${n}`, date: "2026-12-20", type: "expense", amount: n, description: `WOOLWORTHS ${n} BONDI` }],
  });
  if (n > 1) s.p.change("updateRecord", { collection: "transactions", id: `k${n - 1}`, fields: { amount: n * 1000 } });
  if (n % 7 === 0) s.p.change("removeRecord", { collection: "transactions", id: `k${n - 3}` });
  const ok = await s.p.queueWrite();
  await s.p.idle();
  if (ok && s.toasts.length === 0) process.stdout.write(`ack ${n}\n`);
  else process.stdout.write(`unacked ${n}\n`);
}
