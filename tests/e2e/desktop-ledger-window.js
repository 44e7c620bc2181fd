// Run by tests/e2e/desktop-ledger inside the real window (the body of an async
// function): opens the Transactions view on the large store, types a
// five-letter search and scrolls from top to bottom while a PerformanceObserver
// records long tasks, counts the row elements on the way, and reports through
// the host's error log (the one place a window's script can write).
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (fn, ms) => {
  const end = performance.now() + ms;
  while (performance.now() < end) {
    if (fn()) return true;
    await sleep(50);
  }
  return false;
};
const report = (msg) => window.__TOLVAR__.invoke("log_error", { entry: JSON.stringify({ source: "ledger-window", msg }) });
try {
  if (!(await until(() => document.querySelector('.sidebar [data-section="transactions"]'), 40000))) throw new Error("no frame");
  const longTasks = [];
  let observing = false;
  const observed = (PerformanceObserver.supportedEntryTypes || []).includes("longtask");
  if (observed)
    new PerformanceObserver((list) => {
      if (observing) for (const e of list.getEntries()) longTasks.push(Math.round(e.duration));
    }).observe({ type: "longtask", buffered: false });
  // Where the web view has no long-task entries, the same measure from the
  // main thread's own gaps: a timer due every 10 ms that comes more than
  // 100 ms late was held up by one task that long.
  let last = performance.now();
  const tick = () => {
    const now = performance.now();
    if (observing && !observed && now - last > 110) longTasks.push(Math.round(now - last - 10));
    last = now;
    setTimeout(tick, 10);
  };
  setTimeout(tick, 10);
  document.querySelector('.sidebar [data-section="transactions"]').click();
  await until(() => document.querySelector(".ledger-table"), 20000);
  // All time, so every row is in the list.
  document.querySelector(".ledger-filters-toggle").click();
  await sleep(100);
  const fy = [...document.querySelectorAll(".ledger-select select")][0];
  fy.value = "";
  fy.dispatchEvent(new Event("change", { bubbles: true }));
  await sleep(1500);
  const subtitleAll = document.querySelector(".view-subtitle").textContent;
  observing = true;
  const search = document.querySelector(".ledger-search");
  const typing = [];
  for (const ch of "woolw") {
    search.value += ch;
    search.dispatchEvent(new Event("input", { bubbles: true }));
    await sleep(160);
  }
  await sleep(400);
  typing.push(...longTasks.splice(0));
  const subtitleSearch = document.querySelector(".view-subtitle").textContent;
  search.value = "";
  search.dispatchEvent(new Event("input", { bubbles: true }));
  await sleep(800);
  longTasks.splice(0);
  // Scroll from top to bottom in screen-sized steps.
  const scroller = (() => {
    for (let p = document.querySelector(".ledger-table").parentElement; p; p = p.parentElement) {
      const s = getComputedStyle(p).overflowY;
      if ((s === "auto" || s === "scroll") && p.scrollHeight > p.clientHeight) return p;
    }
    return document.scrollingElement;
  })();
  let maxRows = 0;
  const steps = 60;
  for (let i = 1; i <= steps; i++) {
    scroller.scrollTop = (scroller.scrollHeight * i) / steps;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    maxRows = Math.max(maxRows, document.querySelectorAll("tr.ledger-row, tr.ledger-month").length);
  }
  await sleep(300);
  const scrolling = longTasks.splice(0);
  observing = false;
  const lastRow = document.querySelectorAll("tr.ledger-row");
  report({
    observed,
    subtitleAll,
    subtitleSearch,
    typingLongest: Math.max(0, ...typing),
    scrollLongest: Math.max(0, ...scrolling),
    longTasks: { typing, scrolling },
    maxRows,
    rowsAtEnd: lastRow.length,
  });
  window.scrollTo(0, 0);
  scroller.scrollTop = 0;
  await sleep(300);
} catch (e) {
  report({ error: String(e) });
}
