// This week's spending and four caps, two of them over.
export const section = "budgets";
export const ready = ".cap-card:nth-of-type(4)";
export function document(today) {
  const tx = (id, type, amount, category, description) => ({ id, date: today, type, amount, category, description, account: "Unassigned" });
  return {
    transactions: [
      tx("b1", "expense", 182.4, "Groceries", "Woolworths Metro"),
      tx("b2", "expense", 64.9, "Fuel", "Ampol"),
      tx("b3", "expense", 312, "Food & Drink", "Café Sydney"),
      tx("b4", "received", 20, "Fuel", "Ampol refund"),
      tx("b5", "expense", 55, "Subscriptions", "Netflix"),
    ],
    accounts: [],
    budgetCaps: {
      Groceries: { amount: 150, period: "week", weekly: 150 },
      Fuel: { amount: 120, period: "fortnight", anchor: "2024-01-07" },
      "Food & Drink": { amount: 400, period: "month" },
      Subscriptions: { amount: 50, period: "quarter" },
    },
  };
}
