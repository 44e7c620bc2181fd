// Run in the real window by the kill test (tolvar --screenshot --eval): makes
// a stream of changes through the application's own store and, after each
// write the store reports as done, appends "ack N" to the error log through
// the host, where the test reads it. The application frame is kept unnamed
// so the screenshot mode never ends the program by itself: the kill does.
(async () => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const hide = () => {
    const f = document.querySelector("#root .frame");
    if (f) f.classList.remove("frame");
  };
  new MutationObserver(hide).observe(document.documentElement, { subtree: true, childList: true, attributes: true });
  while (!window.__tolvarShell) {
    hide();
    await sleep(20);
  }
  const s = window.__tolvarShell.store;
  const say = (msg) => window.__TOLVAR__.invoke("log_error", { entry: JSON.stringify({ ts: new Date().toISOString(), source: "kill-test", msg }) });
  await s.idle();
  for (let n = 1; ; n++) {
    s.change("addRecords", {
      collection: "transactions",
      records: [{ id: `k${n}`, date: "2026-12-20", type: "expense", amount: n, description: `WOOLWORTHS ${n} BONDI` }],
    });
    if (n > 1) s.change("updateRecord", { collection: "transactions", id: `k${n - 1}`, fields: { amount: n * 1000 } });
    if (n % 7 === 0) s.change("removeRecord", { collection: "transactions", id: `k${n - 3}` });
    const ok = await s.queueWrite();
    await s.idle();
    if (ok) await say(`ack ${n}`);
  }
})();
"started";
