// A year of statements with a monthly subscription, a quarterly bill,
// fortnightly pay and a subscription whose price went up, with the pay and the
// first subscription confirmed.
export const section = "insights";
export const ready = '.recurring-card[data-card="subscriptions"]';

const DAY = 86400000;
const iso = (ms) => new Date(ms).toISOString().slice(0, 10);

export function document(today) {
  const end = Date.parse(`${today}T00:00:00Z`);
  const transactions = [];
  const add = (description, type, amount, daysAgo, category) =>
    transactions.push({
      id: `${description}-${daysAgo}`,
      date: iso(end - daysAgo * DAY),
      type,
      amount,
      description,
      category,
      account: "acc1",
    });
  for (let m = 0; m < 12; m++) add("NETFLIX.COM MELBOURNE", "expense", 22.99, 5 + m * 30, "Subscriptions");
  for (let m = 0; m < 12; m++) add("STAN.COM.AU SYDNEY", "expense", m < 2 ? 17 : 12, 9 + m * 30, "Subscriptions");
  for (let q = 0; q < 4; q++) add("ORIGIN ENERGY HOLDINGS", "expense", 420 + q * 12, 20 + q * 91, "Utilities");
  for (let f = 0; f < 26; f++) add("SALARY HARBOURSIDE ANALYTICS", "income", 3412.5, 3 + f * 14, "Income");
  for (let w = 0; w < 40; w++) add(`WOOLWORTHS ${1000 + (w % 7)} BONDI`, "expense", 80 + (w % 5) * 17.3, 2 + w * 7, "Groceries");
  return {
    transactions,
    accounts: [{ id: "acc1", name: "Everyday", type: "everyday" }],
    recurringDecisions: {
      "netflix com melbourne": { kind: "subscription", decidedAt: `${today}T00:00:00.000Z` },
      "origin energy holdings": { kind: "bill", decidedAt: `${today}T00:00:00.000Z` },
    },
  };
}
