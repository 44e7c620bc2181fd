// Seeds a small document in the real window and opens one deck from the side
// bar; __KIND__ is replaced by merchant, profile or account.
for (let i = 0; i < 200 && !(window.__tolvarShell && document.querySelector('.sidebar [data-section="unassigned"]')); i++) await new Promise((r) => setTimeout(r, 50));
const acc = [{ id: "acc1", name: "Everyday", type: "bank" }];
const t = (id, d, x = {}) => ({ id, type: "expense", date: "2026-02-1" + (id.length % 9), amount: 23.4 + id.length, description: d, category: "", profile: "Personal", account: "acc1", ...x });
const KIND = "__KIND__";
let txs;
if (KIND === "merchant") txs = [t("a1", "WOOLWORTHS 1234 SYDNEY AUS"), t("a22", "WOOLWORTHS 881 SYDNEY"), t("a333", "WOOLWORTHS 12 SYDNEY"), t("a4444", "WOOLWORTHS 7 SYDNEY"), t("b1", "KMART 1032 CHADSTONE"), t("c1", "REFUND KMART 1032 CHADSTONE", { type: "received" })];
else if (KIND === "profile") txs = [t("p1", "ACME PAYROLL", { type: "income", profile: "Unassigned", amount: 3200 }), t("p2", "OFFICEWORKS 12 SYDNEY", { profile: "Unassigned" }), t("p3", "OFFICEWORKS 77 SYDNEY", { profile: "Contractor" })];
else txs = [t("q1", "CASH SHOP MARKET", { account: "Unassigned" }), t("q2", "FARMERS MARKET", { account: "Unassigned" })];
window.__tolvarShell.store.setState({ transactions: txs, accounts: acc });
await new Promise((r) => setTimeout(r, 200));
document.querySelector('.sidebar [data-section="unassigned"]').click();
await new Promise((r) => setTimeout(r, 400));
