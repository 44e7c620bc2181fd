// view-safe-to-spend: the safe-to-spend model for today, cold (balances,
// money set aside, the month's spending and the goals worked out with every
// cache emptied), with the document's recurring streams already detected: the
// Insights view holds them from its recurring cards, so they are detected once
// untimed and handed in (without their transaction ids, which the model does
// not read).
let streams = null;

export const figures = [
  {
    name: "safe-to-spend",
    limit: 3,
    setup(ctx) {
      streams = ctx
        .call("storeQuery", { op: "detectRecurring", args: { today: ctx.today } })
        .map(({ txIds, ...s }) => s);
    },
    run: (ctx) => ctx.call("storeQuery", { op: "safeToSpend", args: { today: ctx.today, streams } }),
    check(ctx, m) {
      if (!streams || streams.length < 5) throw new Error(`only ${streams?.length} streams found`);
      if (m.line.length !== m.days + 1) throw new Error(`a line of ${m.line.length} days for a horizon of ${m.days}`);
      const available = ctx.call("storeQuery", { op: "availableToSpend", args: {} });
      if (m.available !== available) throw new Error(`available ${m.available}, availableToSpend ${available}`);
      if (m.billsConfirmed !== streams.filter((s) => ctx.call("isCommitted", { stream: s })).length)
        throw new Error("the committed streams were not counted");
    },
  },
];
