// view-recurring: detection over the whole ledger, cold (its per-chunk group
// keys and per-group streams emptied, and the merchant key cache with them);
// view-recurring-after-change: the same after one transaction changed, when
// only the group the change touched is analysed again.
const detect = (ctx) => ctx.call("storeQuery", { op: "detectRecurring", args: { today: ctx.today } });

function check(ctx, streams) {
  if (!Array.isArray(streams) || streams.length < 5) throw new Error(`only ${streams?.length} streams found`);
  const cadences = new Set(streams.map((s) => s.cadence));
  for (const c of ["fortnightly", "monthly", "quarterly", "yearly"])
    if (!cadences.has(c)) throw new Error(`no ${c} stream in the synthetic ledger`);
}

export const figures = [
  { name: "recurring", limit: 10, run: detect, check },
  {
    name: "recurring-after-change",
    limit: 1,
    cold: false,
    setup: (ctx) => detect(ctx),
    before: (ctx, round) => ctx.changeOne(round),
    run: detect,
    check,
  },
];
