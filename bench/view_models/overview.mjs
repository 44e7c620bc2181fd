// view-overview: the whole Overview view model with the recurring streams
// the screen's bills read, cold (every kept answer and per-chunk fact
// emptied first); view-overview-after-change: the same after one
// transaction changed, when the parts the change did not touch (the loans,
// the account styles, the facts of unchanged chunks, the recurring groups
// elsewhere) are reused.
const overview = (ctx) => {
  const m = ctx.call("storeQuery", { op: "overviewView", args: { today: ctx.today, style: "tolvar" } });
  const streams = ctx.call("storeQuery", { op: "detectRecurring", args: { today: ctx.today } });
  return { m, streams };
};

function check(ctx, { m, streams }) {
  if (!m || m.layout !== "tolvar") throw new Error("no Overview model");
  if (m.year.rows.length < 1) throw new Error("no months in the financial year so far");
  if (m.accounts.cards.length < 1) throw new Error("no account cards");
  if (!Array.isArray(streams) || streams.length < 5) throw new Error(`only ${streams?.length} streams found`);
}

export const figures = [
  { name: "overview", limit: 5, run: overview, check },
  {
    name: "overview-after-change",
    limit: 2,
    cold: false,
    setup: (ctx) => overview(ctx),
    before: (ctx, round) => ctx.changeOne(round),
    run: overview,
    check,
  },
];
