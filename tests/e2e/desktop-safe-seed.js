// Seeds a small ledger in the real window, dated from the machine's today:
// a fortnightly pay five days ago, a monthly power bill confirmed and due in
// four days, a subscription and this month's groceries; then opens the
// Insights view with the safe-to-spend working shown.
for (let i = 0; i < 200 && !(window.__tolvarShell && document.querySelector('.sidebar [data-section="insights"]')); i++) await new Promise((r) => setTimeout(r, 50));
const day = (n) => {
  const d = new Date();
  d.setHours(12, 0, 0, 0);
  d.setDate(d.getDate() + n);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};
const month = (n, dd) => {
  const d = new Date();
  d.setDate(1);
  d.setMonth(d.getMonth() + n);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${dd}`;
};
const tx = (id, date, amount, type, description, x = {}) => ({ id, date, amount, type, description, account: "acc1", ...x });
const powerDay = day(4).slice(8);
const txs = [
  ...[5, 19, 33, 47].map((n, i) => tx(`pay${i}`, day(-n), 2450, "income", "ACME PAYROLL")),
  ...[-3, -2, -1].map((n, i) => tx(`power${i}`, month(n, powerDay), 182.4, "expense", "ORIGIN ENERGY")),
  ...[-3, -2, -1, 0].map((n, i) => tx(`nf${i}`, month(n, "01"), 15.99, "expense", "NETFLIX.COM")),
  tx("g1", day(-1), 96.3, "expense", "WOOLWORTHS 1234", { category: "Groceries" }),
  tx("g2", day(-3), 41.2, "expense", "COLES 881", { category: "Groceries" }),
];
window.__tolvarShell.store.setState({
  transactions: txs,
  accounts: [{ id: "acc1", name: "Everyday", type: "bank", kind: "debit", balance: 1840, balanceDate: day(-4) }],
  recurringDecisions: { "origin energy": { kind: "bill", decidedAt: new Date().toISOString() } },
});
await new Promise((r) => setTimeout(r, 200));
document.querySelector('.sidebar [data-section="insights"]').click();
for (let i = 0; i < 100 && !document.querySelector(".safe-card .working-toggle"); i++) await new Promise((r) => setTimeout(r, 50));
document.querySelector(".safe-card .working-toggle").click();
await new Promise((r) => setTimeout(r, 400));
