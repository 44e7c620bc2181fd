// view-ledger: the Transactions view model for all time (filters, totals,
// choices, banners, month heads and the first screen of items), cold,
// against the reference pass. view-ledger-search-1 and -5: the same with a
// one-letter and a five-letter search, cold, against a JavaScript loop
// testing description.toLowerCase().includes(query) over the same plain
// objects. view-ledger-after-change: the model again after one
// transaction's notes changed, with the caches of the unchanged chunks kept.
const view = (ctx, args = {}) =>
  ctx.call("storeQuery", { op: "transactionsView", args: { today: ctx.today, fy: "", from: 0, to: 60, ...args } });

function includesPass(ctx, q) {
  let n = 0;
  const list = ctx.state.transactions;
  for (let i = 0; i < list.length; i++) if ((list[i].description ?? "").toLowerCase().includes(q)) n++;
  return n;
}

function check(ctx, m) {
  const live = ctx.state.transactions.length;
  if (m.count !== live) throw new Error(`${m.count} rows for all time, the document holds ${live}`);
  if (m.items.length !== 60) throw new Error(`${m.items.length} items drawn, 60 asked for`);
}

const search = (q) => ({
  name: `ledger-search-${q.length}`,
  limit: 3,
  run: (ctx) => view(ctx, { search: q }),
  baseline: (ctx) => includesPass(ctx, q),
  check(ctx, m) {
    // Every description match is a row; notes, categories and aliases may add more.
    const least = includesPass(ctx, q);
    if (!(m.count >= least)) throw new Error(`"${q}": ${m.count} rows, at least ${least} descriptions match`);
  },
});

export const figures = [
  { name: "ledger", limit: 3, run: (ctx) => view(ctx), check },
  search("w"),
  search("woolw"),
  {
    name: "ledger-after-change",
    limit: 2,
    cold: false,
    setup: (ctx) => view(ctx),
    before: (ctx, round) => ctx.changeOne(round),
    run: (ctx) => view(ctx),
  },
];
