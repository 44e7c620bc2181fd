// A seeded year of money for the Overview: 10,000 transactions over the 365
// days up to `today` across an everyday account, a bills account, a credit
// card, a savings goal and a share account, with pay, bills, groceries and
// the rest, money set aside and invested, a mortgage and a student loan.
// Shared by the browser tests (read and evaluated there) and the desktop
// pictures (evaluated in the window); it defines globalThis.overviewDocument.
globalThis.overviewDocument = function overviewDocument(today, count = 10000) {
  let seed = 20261221;
  const rand = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const day = (n) => {
    const d = new Date(today + "T00:00:00Z");
    d.setUTCDate(d.getUTCDate() - n);
    return d.toISOString().slice(0, 10);
  };
  const stamp = "2026-01-01T00:00:00.000Z";
  const accounts = [
    { id: "a1", name: "Everyday", type: "bank", kind: "debit", short: "LIME", color: "#2f855a", balance: 2400, balanceDate: day(366) },
    { id: "a2", name: "Bills", type: "bank", kind: "debit", short: "HRB", color: "#b7791f", balance: 800, balanceDate: day(366) },
    { id: "c1", name: "Visa", type: "bank", kind: "credit", short: "HRB", color: "#1d4ed8", dueDay: 28, balance: 0, balanceDate: day(366) },
    { id: "s1", name: "Holiday", type: "save", target: 6000 },
    { id: "i1", name: "Shares", type: "investment", balance: 5000, balanceDate: day(366) },
  ].map((a) => ({ ...a, updatedAt: stamp }));
  const shops = [
    ["WOOLWORTHS 1234 SYDNEY", "Groceries", 40, 160],
    ["COLES 552 NEWTOWN", "Groceries", 20, 120],
    ["CAFE GIOVANNI", "Eating out", 5, 30],
    ["UBER *TRIP", "Transport", 12, 45],
    ["OPAL TRAVEL", "Transport", 3, 20],
    ["KMART 1032", "Shopping", 10, 90],
    ["JB HI-FI", "Shopping", 30, 400],
    ["CHEMIST WAREHOUSE", "Health", 8, 60],
    ["DAN MURPHYS", "Alcohol", 20, 80],
    ["BUNNINGS 221", "Home", 15, 200],
    ["GOOD FOOD DELIVERY", "Eating out", 20, 70],
  ];
  const txs = [];
  let n = 0;
  const add = (t) => txs.push({ id: `t${++n}`, updatedAt: stamp, profile: "Personal", ...t });
  for (let d = 365; d >= 0; d--) {
    const date = day(d);
    const dom = Number(date.slice(8));
    if (dom === 1 || dom === 15) add({ date, type: "income", amount: 3850, description: "ACME PAYROLL", category: "Salary", account: "a1" });
    if (dom === 3) add({ date, type: "expense", amount: 2100, description: "RENT PAYMENT", category: "Rent", account: "a2" });
    if (dom === 4) add({ date, type: "save", amount: 300, description: "Holiday fund", account: "a1", toAccount: "s1" });
    if (dom === 6) add({ date, type: "invest", amount: 250, description: "SHARES PURCHASE", account: "a1", toAccount: "i1" });
    if (dom === 9) add({ date, type: "expense", amount: 15.99, description: "NETFLIX.COM", category: "Subscriptions", account: "c1" });
    if (dom === 12) add({ date, type: "expense", amount: 95 + Math.round(rand() * 60), description: "ORIGIN ENERGY", category: "Utilities", account: "a2" });
    if (dom === 20) add({ date, type: "transfer", amount: 2200, description: "Transfer to Bills", account: "a1", fromAccount: "a1", toAccount: "a2" });
    if (dom === 18 && d % 60 < 30) add({ date, type: "income", amount: 420, description: "FREELANCE INVOICE", category: "Side income", account: "a1", profile: "Contractor" });
  }
  // The rest: everyday spending spread over the year.
  while (txs.length < count) {
    const d = Math.floor(rand() * 366);
    const [description, category, lo, hi] = shops[Math.floor(rand() * shops.length)];
    const amount = Math.round((lo + rand() * (hi - lo)) * 100) / 100;
    const account = rand() < 0.3 ? "c1" : "a1";
    // Spending on the card is small enough that the bills and the pay keep up.
    add({ date: day(d), type: "expense", amount: account === "c1" ? Math.round(amount * 5) / 100 : Math.round(amount * 6) / 100, description, category, account });
  }
  // The card is paid off in full on the 25th for the month before.
  const byMonth = new Map();
  for (const t of txs) if (t.account === "c1") byMonth.set(t.date.slice(0, 7), (byMonth.get(t.date.slice(0, 7)) ?? 0) + Math.round(t.amount * 100));
  for (const [ym, cents] of byMonth) {
    const next = new Date(ym + "-25T00:00:00Z");
    next.setUTCMonth(next.getUTCMonth() + 1);
    const date = next.toISOString().slice(0, 10);
    if (date <= today) txs.push({ id: `pay-${ym}`, updatedAt: stamp, date, type: "transfer", amount: cents / 100, description: "Visa payment", account: "a1", fromAccount: "a1", toAccount: "c1" });
  }
  const loans = [
    { id: "m1", name: "Home loan", kind: "mortgage", freq: "monthly", startDate: "2022-03-15", principal: 520000, annualRate: 6.1, termYears: 30, propertyValue: 910000, updatedAt: stamp },
    { id: "h1", name: "HELP debt", kind: "student", principal: 18400, annualRate: 3.2, startDate: "2019-02-01", updatedAt: stamp },
  ];
  return {
    schemaVersion: 6,
    accounts,
    transactions: txs,
    holdings: [],
    savingsAccounts: [],
    loans,
    pledges: [],
    receipts: [],
  };
};
