// The synthetic ledger as plain accounts, and as a journal for a plain-text
// accounting tool: the comparison baseline of the balance figures.
//
//   plainRead(readText)  the db_read answer with every account a plain one:
//                        savings accounts become bank accounts (so nothing is
//                        set aside for a goal) and no balance is reported by a bank
//   journalOf(document)  the document's accounts and transactions as journal
//                        entries, one posting per account a transaction
//                        changes, the rest to Equity:External; each account's
//                        starting balance as an opening entry

// The read answer with plain accounts, as text.
export function plainRead(readText) {
  const read = JSON.parse(readText);
  for (const row of read.records) {
    if (row.collection !== "accounts" || typeof row.data !== "string") continue;
    const a = JSON.parse(row.data);
    if (a.type === "save") a.type = "bank";
    a.apiBalance = null;
    row.data = JSON.stringify(a);
  }
  return JSON.stringify(read);
}

// The live records of a read answer as a document.
export function documentOfRead(readText) {
  const read = typeof readText === "string" ? JSON.parse(readText) : readText;
  const doc = { accounts: [], transactions: [] };
  for (const row of read.records) {
    if (row.deleted_at || typeof row.data !== "string") continue;
    if (row.collection === "accounts" || row.collection === "transactions") doc[row.collection].push(JSON.parse(row.data));
  }
  return doc;
}

const cents = (v) => {
  const n = typeof v === "number" ? v : Number(v);
  return Number.isFinite(n) ? Math.round(Math.abs(n) * 100) : 0;
};
const money = (c) => `${c < 0 ? "-" : ""}$${Math.floor(Math.abs(c) / 100)}.${String(Math.abs(c) % 100).padStart(2, "0")}`;
const inflow = new Set(["income", "received"]);
const outflow = new Set(["expense", "sent", "invest", "save"]);
const movesTo = new Set(["transfer", "invest", "save"]);
const name = (id) => `Assets:${id.replace(/[^A-Za-z0-9_-]/g, "_")}`;

// The balance changes a transaction makes among plain accounts: an
// account's starting balance already holds what is dated before it, and a
// hand-made saving whose destination is no account left its source only
// for what it records as moved out.
function changesOf(t, byId) {
  const out = new Map();
  const add = (id, c) => {
    const a = byId.get(id);
    if (!a || !c) return;
    if (a.balanceDate && String(t.date ?? "") < a.balanceDate) return;
    out.set(id, (out.get(id) ?? 0) + c);
  };
  const c = cents(t.amount);
  const handMade = !t.upId && !t.bankTxId && !t.importedFrom && !(Array.isArray(t.importedAs) && t.importedAs.length) && !t.transferPairId;
  const setAside = handMade && (t.type === "save" || (t.type === "transfer" && t.setAside));
  const from = byId.get(t.account);
  if (setAside && from && !["investment", "invest", "save"].includes(from.type) && !byId.has(t.toAccount)) {
    add(t.account, -Math.min(c, cents(t.movedOut?.[t.account])));
    return out;
  }
  if (inflow.has(t.type)) add(t.account, c);
  else if (outflow.has(t.type)) add(t.account, -c);
  if (movesTo.has(t.type)) add(t.toAccount, c);
  if (t.type === "transfer") add(t.fromAccount, -c);
  return out;
}

export function journalOf(doc) {
  const byId = new Map(doc.accounts.filter((a) => typeof a.id === "string" && a.id).map((a) => [a.id, a]));
  const parts = [];
  for (const a of byId.values()) {
    const c = Math.round((Number.isFinite(a.balance) ? a.balance : 0) * 100);
    parts.push(`${a.balanceDate || "2000-01-01"} opening ${name(a.id)}\n    ${name(a.id)}  ${money(c)}\n    Equity:Opening\n\n`);
  }
  for (const t of doc.transactions) {
    const changes = changesOf(t, byId);
    if (!changes.size) continue;
    let entry = `${String(t.date).slice(0, 10)} ${String(t.id).replace(/[^A-Za-z0-9_-]/g, "")}\n`;
    for (const [id, c] of changes) if (c) entry += `    ${name(id)}  ${money(c)}\n`;
    parts.push(entry + "    Equity:External\n\n");
  }
  return parts.join("");
}

// `ledger bal --flat` output as account id -> cents.
export function parseBalances(text) {
  const out = new Map();
  for (const line of text.split("\n")) {
    const m = line.match(/^\s*(-?)\$(-?)([\d,]+)\.(\d\d)\s+Assets:(\S+)\s*$/) ?? line.match(/^\s*(-?)\$?(-?)(0)()\s+Assets:(\S+)\s*$/);
    if (!m) continue;
    const c = Number(m[3].replace(/,/g, "")) * 100 + Number(m[4] || 0);
    out.set(m[5], m[1] || m[2] ? -c : c);
  }
  return out;
}
