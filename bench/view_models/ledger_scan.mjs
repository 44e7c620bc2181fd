// view-ledger-scan: one walk over the transactions list computing the
// reference pass's own sums (signed cents per account, dated up to today),
// cold: the typed ledger columns are built inside the timed run.
export const figures = [
  {
    name: "ledger-scan",
    limit: 1.5,
    run: (ctx) => ctx.call("storeQuery", { op: "ledgerScan", args: { today: ctx.today } }),
    check(ctx, result) {
      const want = ctx.reference();
      const got = result.cents;
      for (const [account, cents] of want)
        if (got[account] !== cents) throw new Error(`${account}: ${got[account]} cents, the reference pass ${cents}`);
      if (Object.keys(got).length !== want.size) throw new Error("the scan found other accounts than the reference pass");
    },
  },
];
