// Run by tests/e2e/desktop-import inside the real window (the body of an
// async function). The page does what a test inside it can do, and the script
// outside does what only a person can: press keys in the window and in the
// native file chooser. Each step is written to the host's error log (the one
// place a window's script can write) as "import: STEP ...", and the script
// outside waits for it:
//   choose   the dialog is open, its file button has the focus
//   name     the statement was read; the new account's name field has the focus
//   preview  the preview is drawn, the Import button has the focus
//   ok       the rows are in the ledger
//   FAIL     what went wrong
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (what, fn, ms) => {
  const end = performance.now() + ms;
  for (;;) {
    const v = fn();
    if (v) return v;
    if (performance.now() > end) throw new Error(`waited ${ms} ms for ${what}`);
    await sleep(50);
  }
};
const log = (step, detail) =>
  window.__TOLVAR__.invoke("log_error", { entry: `import: ${step}${detail === undefined ? "" : " " + JSON.stringify(detail)}` });
const text = (el) => (el?.textContent ?? "").replace(/\s+/g, " ").trim();
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

try {
  await until("the frame", () => window.__tolvarShell && document.querySelector('.sidebar [data-section="transactions"]'), 40000);
  // From the empty ledger, as a first-time user does.
  document.querySelector('.sidebar [data-section="transactions"]').click();
  const offer = await until(
    "the empty ledger's import button",
    () => [...document.querySelectorAll(".ledger-empty button")].find((b) => text(b) === "Import a statement"),
    10000,
  );
  offer.click();
  const input = await until("the import dialog", () => document.querySelector(".import-dialog .import-file-input"), 10000);
  await until("the file button's focus", () => document.activeElement === input, 5000);
  await log("choose", { accept: input.accept, label: text(document.querySelector(".import-file span")) });

  // The chooser opens, the statement is chosen, the dialog reads it.
  const name = await until("the statement read", () => document.querySelector(".import-dialog input[type=text]"), 30000);
  name.focus();
  await until("the name field's focus", () => document.activeElement === name, 5000);
  await log("name", { file: text(document.querySelector(".import-file span")), notice: text(document.querySelector(".import-notice")) });

  // The name is typed outside; the preview follows.
  const button = document.querySelector(".import-dialog .import-actions .button-primary");
  await until("the name and Import 3", () => name.value === "Everyday" && text(button) === "Import 3" && !button.disabled, 20000);
  const dialog = document.querySelector(".import-dialog");
  const preview = {
    file: text(dialog.querySelector(".import-file span")),
    name: name.value,
    account: dialog.querySelector(".import-settings select").selectedOptions[0]?.textContent,
    summary: [...dialog.querySelectorAll(".import-summary > div")].map((d) => [text(d.querySelector("dt")), text(d.querySelector("dd"))]),
    firstFewTitle: text(dialog.querySelector(".import-few caption")),
    firstFew: [...dialog.querySelectorAll(".import-few tr")].map((tr) => [...tr.cells].map(text)),
    notes: [...dialog.querySelectorAll(".import-note")].map(text),
    possible: dialog.querySelectorAll(".import-possible-row").length,
    button: text(button),
  };
  const want = {
    file: "debit_credit.csv",
    name: "Everyday",
    account: "+ New account…",
    summary: [
      ["To import", "3"],
      ["Unreadable rows", "2"],
      ["Date range", "02/04/2024 to 04/04/2024"],
      ["In", "$1,500.00"],
      ["Out", "$156.20"],
    ],
    firstFewTitle: "First few",
    firstFew: [
      ["02/04/2024", "DEBIT CARD PURCHASE COLES 0456 NEWTOWN", "-$56.20"],
      ["03/04/2024", "DEPOSIT PAYROLL ACME", "$1,500.00"],
      ["04/04/2024", "WITHDRAWAL ATM NORTH SYDNEY", "-$100.00"],
    ],
    notes: [],
    possible: 0,
    button: "Import 3",
  };
  if (!same(preview, want)) throw new Error(`the preview reads ${JSON.stringify(preview)}, not ${JSON.stringify(want)}`);
  button.focus();
  await until("the Import button's focus", () => document.activeElement === button, 5000);
  // Drawn before the picture is taken outside.
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await log("preview", preview);

  // Return is pressed outside, on the Import button.
  await until("the dialog to close", () => !document.querySelector(".import-dialog"), 20000);
  const toast = await until("the toast", () => [...document.querySelectorAll(".toast")].find((t) => text(t).startsWith("Imported 3 transactions")), 5000);
  await until("the ledger", () => document.querySelector(".ledger-empty, .ledger-table"), 10000);
  if (document.querySelectorAll("tr.ledger-row").length !== 3) {
    // The rows are from 2024 and the ledger opens on this financial year:
    // all time, from its filters, as a person would.
    document.querySelector(".ledger-filters-toggle").click();
    const fy = await until("the financial year filter", () => document.querySelector(".ledger-select select"), 5000);
    fy.value = "";
    fy.dispatchEvent(new Event("change", { bubbles: true }));
  }
  await until("three rows in the ledger", () => document.querySelectorAll("tr.ledger-row").length === 3, 10000);
  const rows = [...document.querySelectorAll("tr.ledger-row")].map((tr) => text(tr.querySelector(".ledger-desc")));
  const wantRows = ["WITHDRAWAL ATM NORTH SYDNEY", "DEPOSIT PAYROLL ACME", "DEBIT CARD PURCHASE COLES 0456 NEWTOWN"];
  if (!wantRows.every((w) => rows.some((r) => r.includes(w))))
    throw new Error(`the ledger shows ${JSON.stringify(rows)}, not ${JSON.stringify(wantRows)}`);
  const state = window.__tolvarShell.engine("storeGet", { keys: ["accounts", "transactions"] });
  const stored = (state.transactions ?? []).map((t) => [t.date, t.amount, t.type, t.importedFrom, t.account]).sort();
  const account = (state.accounts ?? []).find((a) => a.name === "Everyday");
  const wantStored = [
    ["2024-04-02", 56.2, "expense", "csv", account?.id],
    ["2024-04-03", 1500, "income", "csv", account?.id],
    ["2024-04-04", 100, "expense", "csv", account?.id],
  ];
  if (!account || state.accounts.length !== 1 || !same(stored, wantStored))
    throw new Error(`the store holds ${JSON.stringify(state.accounts)} and ${JSON.stringify(stored)}`);
  await log("ok", { toast: text(toast.querySelector(".toast-message") ?? toast), rows });
} catch (e) {
  const where = text(document.querySelector(".ledger-view") ?? document.querySelector("#root")).slice(0, 400);
  await log("FAIL", `${e?.message ?? e}; the page reads: ${where}`);
}
