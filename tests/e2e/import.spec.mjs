// The statement import dialog: a fixture into a new account, the toast and
// its Undo, the same file again with every row skipped, files it cannot read,
// keyboard use, accessibility in every style and theme, and a large file read
// without freezing the page.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { assert, eventually, openApp, settlesTo } from "./helpers.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const fixture = (name) => join(root, "tests", "fixtures", "csv", name);
const axeSource = readFileSync(join(root, "node_modules", "axe-core", "axe.min.js"), "utf8");

const dialog = ".import-dialog";
const importButton = `${dialog} .import-actions .button-primary`;

async function openDialog(t) {
  await t.page.evaluate(() => window.__tolvarShell.openCsvImport());
  await t.page.waitForSelector(dialog);
}

async function chooseFile(t, file) {
  await t.page.setInputFiles(`${dialog} .import-file-input`, file);
}

const transactions = (t) =>
  t.page.evaluate(() => window.__tolvarShell.engine("storeGet", { keys: ["transactions"] }).transactions ?? []);

async function summary(t, label) {
  return t.page.evaluate((label) => {
    for (const div of document.querySelectorAll(".import-summary > div"))
      if (div.querySelector("dt")?.textContent === label) return div.querySelector("dd")?.textContent ?? null;
    return null;
  }, label);
}

async function waitForImportLabel(t, text) {
  await t.page.waitForFunction(
    ([sel, text]) => document.querySelector(sel)?.textContent === text,
    [importButton, text],
    { timeout: 15_000 },
  );
}

// Imports debit_credit.csv (three readable rows) into a new account "Everyday".
async function importIntoNewAccount(t) {
  await openDialog(t);
  await chooseFile(t, fixture("debit_credit.csv"));
  await t.page.waitForSelector(`${dialog} input[type=text]`);
  await t.page.fill(`${dialog} input[type=text]`, "Everyday");
  await waitForImportLabel(t, "Import 3");
  assert.equal(await summary(t, "Unreadable rows"), "2");
  await t.page.click(importButton);
  await t.page.waitForSelector(dialog, { state: "detached" });
}

async function runAxe(t) {
  await t.page.addScriptTag({ content: axeSource });
  return t.page.evaluate(async (sel) => {
    const r = await window.axe.run(document.querySelector(sel), {
      runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] },
    });
    return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  }, ".import-backdrop");
}

export default [
  {
    name: "a fixture into a new account, the toast, Undo, then again: every row skipped",
    async run(t) {
      await openApp(t);
      await importIntoNewAccount(t);
      await t.page.waitForSelector(".toast >> text=Imported 3 transactions");
      let rows = await transactions(t);
      assert.equal(rows.length, 3);
      assert.deepEqual(
        rows.map((r) => [r.date, r.amount, r.type, r.importedFrom]),
        [
          ["2024-04-02", 56.2, "expense", "csv"],
          ["2024-04-03", 1500, "income", "csv"],
          ["2024-04-04", 100, "expense", "csv"],
        ],
      );
      const accounts = await t.page.evaluate(() => window.__tolvarShell.engine("storeGet", { keys: ["accounts"] }).accounts);
      assert.equal(accounts.length, 1);
      assert.equal(accounts[0].name, "Everyday");
      assert.equal(rows[0].account, accounts[0].id);

      // The toast's Undo takes the rows back out.
      await t.page.click(".toast button >> text=Undo");
      await eventually(async () => (await transactions(t)).length === 0, 3000, "undo");

      // Into the account that now exists, then the same file again.
      await openDialog(t);
      await chooseFile(t, fixture("debit_credit.csv"));
      await waitForImportLabel(t, "Import 3");
      await t.page.click(importButton);
      await eventually(async () => (await transactions(t)).length === 3, 3000, "second import");

      // Again from the ledger, which offers the import in its header.
      await t.page.click('.sidebar [data-section="transactions"]');
      await t.page.click('.ledger-actions button:text-is("Import a statement")');
      await t.page.waitForSelector(dialog);
      await chooseFile(t, fixture("debit_credit.csv"));
      await eventually(async () => (await summary(t, "Already in Tolvar (skipped)")) === "3", 10_000, "skipped rows");
      assert.equal(await summary(t, "To import"), "0");
      assert.equal(await t.page.textContent(importButton), "Import");
      assert.equal(await t.page.isDisabled(importButton), true);
      await t.page.keyboard.press("Escape");
      await t.page.waitForSelector(dialog, { state: "detached" });
      rows = await transactions(t);
      assert.equal(rows.length, 3);
      assert.deepEqual(t.errors, []);
    },
  },
  {
    name: "a new row that pairs with a held one opens the transfer review for the new rows",
    async run(t) {
      const held = (id, account, type, amount, date, description) => ({
        id, account, type, amount, date, description, category: "", categorySource: "auto", updatedAt: "2026-12-10T00:00:00.000Z",
      });
      const doc = {
        schemaVersion: 6,
        settingsUpdatedAt: "2026-12-10T00:00:00.000Z",
        accounts: [
          { id: "acc_every", name: "Everyday", type: "bank", updatedAt: "2026-12-01T00:00:00.000Z" },
          { id: "acc_save", name: "Savings", type: "save", updatedAt: "2026-12-01T00:00:00.000Z" },
        ],
        transactions: [held("i", "acc_save", "income", 200, "2024-03-07", "From Everyday")],
      };
      await t.page.addInitScript((doc) => {
        if (sessionStorage.getItem("seeded")) return;
        sessionStorage.setItem("seeded", "1");
        localStorage.setItem("tolvar_data", JSON.stringify(doc));
      }, doc);
      await openApp(t);
      await openDialog(t);
      const csv = "Date,Description,Amount\n07/03/2024,TRANSFER TO SAVINGS,-200.00\n08/03/2024,COLES NEWTOWN,-12.00\n";
      await chooseFile(t, { name: "everyday.csv", mimeType: "text/csv", buffer: Buffer.from(csv) });
      await waitForImportLabel(t, "Import 2");
      assert.equal(await t.page.$eval(`${dialog} .import-settings select`, (s) => s.selectedOptions[0].textContent), "Everyday");
      await t.page.click(importButton);
      const review = t.page.locator("dialog.transfer-review");
      await review.waitFor();
      const rows = await transactions(t);
      const out = rows.find((r) => r.description === "TRANSFER TO SAVINGS");
      assert.equal(out?.account, "acc_every");
      assert.equal(await review.locator(`.pair-row[data-key="${out.id}>i"]`).count(), 1);
      assert.equal(await review.locator(".pair-row").count(), 1);
      assert.deepEqual(t.errors, []);
    },
  },
  {
    name: "without Web Workers the page's own engine reads the statement",
    async run(t) {
      await t.page.addInitScript(() => {
        window.Worker = function () {
          throw new Error("no workers here");
        };
      });
      await openApp(t);
      await importIntoNewAccount(t);
      await eventually(async () => (await transactions(t)).length === 3, 3000, "import");
      assert.deepEqual(t.errors, []);
    },
  },
  {
    name: "a PDF, a backup and a file that is not text get a message and change nothing",
    async run(t) {
      await openApp(t);
      await openDialog(t);
      const cases = [
        [{ name: "statement.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.7") }, "PDF statements"],
        [{ name: "tolvar-backup.json", mimeType: "application/json", buffer: Buffer.from("{}") }, "backup"],
        [{ name: "photo.csv", mimeType: "text/csv", buffer: Buffer.from([0, 1, 2, 3, 0, 255, 0]) }, "it is not a CSV"],
        [{ name: "words.csv", mimeType: "text/csv", buffer: Buffer.from("hello,there\nfriend,again\n") }, "Couldn't identify: date, amount"],
      ];
      for (const [file, words] of cases) {
        await chooseFile(t, file);
        await t.page.waitForFunction(
          ([sel, words]) => (document.querySelector(sel)?.textContent ?? "").includes(words),
          [`${dialog} .import-notice`, words],
        );
        assert.equal(await t.page.isDisabled(importButton), true, file.name);
      }
      assert.equal((await transactions(t)).length, 0);
    },
  },
  {
    name: "the dialog from the keyboard: focus starts on the chooser, Tab stays inside, Escape closes",
    async run(t) {
      await openApp(t);
      await openDialog(t);
      await settlesTo(t, () => document.activeElement?.className, "import-file-input", "the focus");
      await chooseFile(t, fixture("bom_quoted.csv"));
      await t.page.waitForSelector(`${dialog} input[type=text]`);
      await t.page.focus(`${dialog} input[type=text]`);
      await t.page.keyboard.type("Card");
      await waitForImportLabel(t, "Import 4");
      for (let i = 0; i < 30; i++) {
        await t.page.keyboard.press("Tab");
        assert.equal(await t.page.evaluate(() => !!document.activeElement?.closest(".import-dialog")), true);
      }
      // The header box from the keyboard: unticked, the header row is data
      // and cannot be read.
      await t.page.focus(`${dialog} .import-check input`);
      await t.page.keyboard.press("Space");
      await eventually(async () => (await summary(t, "Unreadable rows")) === "1", 5000, "header row as data");
      await t.page.keyboard.press("Escape");
      await t.page.waitForSelector(dialog, { state: "detached" });
    },
  },
  {
    name: "axe finds no WCAG 2.1 A or AA violation in any style and theme",
    // axe is added to the page as a script of its own.
    context: { bypassCSP: true },
    async run(t) {
      await openApp(t);
      const styles = await t.page.evaluate(() => window.__tolvarShell.engine("appearanceChoices").styles.map((s) => s.id));
      assert.ok(styles.length >= 2);
      await openDialog(t);
      await chooseFile(t, fixture("headerless_balance.csv"));
      await t.page.fill(`${dialog} input[type=text]`, "Everyday");
      await waitForImportLabel(t, "Import 5");
      const found = [];
      for (const style of styles)
        for (const theme of ["light", "dark"]) {
          await t.page.evaluate(
            ([style, theme]) => {
              window.__tolvarShell.appearance.setStyle(style);
              window.__tolvarShell.appearance.setTheme(theme);
            },
            [style, theme],
          );
          for (const v of await runAxe(t)) found.push(`${style}/${theme}: ${v}`);
        }
      assert.deepEqual(found, []);
    },
  },
  {
    name: "a 100,000-row statement shows progress and never blocks the page for 100 ms while it is read",
    alone: true,
    async run(t) {
      await openApp(t);
      const lines = ["Date,Description,Amount,Balance"];
      let balance = 0;
      for (let i = 0; i < 100_000; i++) {
        const cents = ((i * 7919) % 20000) - 10000 || 1;
        balance += cents;
        const d = new Date(Date.UTC(2020, 0, 1) + (i % 1500) * 86400000);
        const date = `${String(d.getUTCDate()).padStart(2, "0")}/${String(d.getUTCMonth() + 1).padStart(2, "0")}/${d.getUTCFullYear()}`;
        lines.push(`${date},"SHOP ${i % 997} SYDNEY",${(cents / 100).toFixed(2)},${(balance / 100).toFixed(2)}`);
      }
      await t.page.evaluate(() => {
        window.__longTasks = [];
        new PerformanceObserver((list) => {
          for (const e of list.getEntries()) window.__longTasks.push([Math.round(e.startTime), Math.round(e.duration)]);
        }).observe({ type: "longtask", buffered: false });
      });
      await openDialog(t);
      // From a file on disk, as a user picks it (a buffer would be copied into
      // the page by the test itself, on the page's thread).
      const dir = mkdtempSync(join(tmpdir(), "tolvar-import-"));
      const big = join(dir, "big.csv");
      writeFileSync(big, lines.join("\n"));
      await chooseFile(t, big);
      await t.page.fill(`${dialog} input[type=text]`, "Everyday");
      await t.page.waitForSelector(`${dialog} .import-progress progress`, { timeout: 10_000 });
      await waitForImportLabel(t, "Import 100,000");
      rmSync(dir, { recursive: true, force: true });
      const tasks = await t.page.evaluate(() => window.__longTasks);
      const longest = Math.max(0, ...tasks.map((x) => x[1]));
      assert.ok(longest < 100, `a main-thread task took ${longest} ms: ${JSON.stringify(tasks)}`);
    },
  },
];
