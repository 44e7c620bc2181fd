// The keyboard table: section switching, undo outside text fields only, the
// primary modifier by platform, nothing while a dialog is open.
import { assert, currentSection, openApp } from "./helpers.mjs";

const MAC_UA =
  "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15";

const go = (t, id) => t.page.click(`.sidebar [data-section="${id}"]`);
const counts = (t) => t.page.evaluate(() => [window.__tolvarShell.undoCount, window.__tolvarShell.redoCount]);
async function addField(t) {
  await t.page.evaluate(() => {
    const input = document.createElement("input");
    input.id = "probe";
    input.setAttribute("aria-label", "Probe");
    document.querySelector(".main").prepend(input);
  });
}

export default [
  {
    name: "Control+Tab wraps from Tax to Overview; Control+Shift+Tab goes from Settings to Tax",
    async run(t) {
      await openApp(t);
      await go(t, "reports");
      await t.page.keyboard.press("Control+Tab");
      assert.equal(await currentSection(t), "dashboard");
      await t.page.keyboard.press("Control+Tab");
      assert.equal(await currentSection(t), "transactions");
      await t.page.keyboard.press("Control+Shift+Tab");
      await t.page.keyboard.press("Control+Shift+Tab");
      assert.equal(await currentSection(t), "reports");
      await go(t, "settings");
      await t.page.keyboard.press("Control+Shift+Tab");
      assert.equal(await currentSection(t), "reports");
      await go(t, "inbox");
      await t.page.keyboard.press("Control+Tab");
      assert.equal(await currentSection(t), "dashboard");
      await t.page.keyboard.press("Control+Alt+Tab");
      assert.equal(await currentSection(t), "dashboard", "Alt stops section switching");
    },
  },
  {
    name: "undo and redo are not taken in a text field; section switching is",
    async run(t) {
      await openApp(t);
      await addField(t);
      await t.page.fill("#probe", "abc");
      await t.page.focus("#probe");
      await t.page.keyboard.press("Control+z");
      await t.page.keyboard.press("Control+y");
      assert.deepEqual(await counts(t), [0, 0]);
      await t.page.keyboard.press("Control+Tab");
      assert.equal(await currentSection(t), "transactions");
      await t.page.evaluate(() => document.activeElement.blur());
      await t.page.keyboard.press("Control+z");
      await t.page.keyboard.press("Control+Shift+Z");
      await t.page.keyboard.press("Control+y");
      assert.deepEqual(await counts(t), [1, 2]);
      await t.page.keyboard.press("Control+Alt+z");
      await t.page.keyboard.press("Meta+z");
      assert.deepEqual(await counts(t), [1, 2], "Alt or the other modifier held: no undo");
    },
  },
  {
    name: "no shortcut acts while a dialog is open",
    async run(t) {
      await openApp(t);
      await t.page.evaluate(() => {
        const d = document.createElement("dialog");
        d.setAttribute("aria-label", "Probe dialog");
        d.textContent = "open";
        document.body.appendChild(d);
        d.showModal();
      });
      await t.page.keyboard.press("Control+Tab");
      await t.page.keyboard.press("Control+z");
      assert.equal(await currentSection(t), "dashboard");
      assert.deepEqual(await counts(t), [0, 0]);
    },
  },
  {
    name: "on a Mac Command is the primary modifier; Command+Z in a text field does not undo",
    context: { userAgent: MAC_UA },
    async run(t) {
      await openApp(t);
      await t.page.keyboard.press("Control+z");
      assert.deepEqual(await counts(t), [0, 0]);
      await t.page.keyboard.press("Meta+z");
      assert.deepEqual(await counts(t), [1, 0]);
      await addField(t);
      await t.page.focus("#probe");
      await t.page.keyboard.press("Meta+z");
      assert.deepEqual(await counts(t), [1, 0]);
      await t.page.keyboard.press("Control+Tab");
      assert.equal(await currentSection(t), "transactions", "section switching stays on Control");
    },
  },
  {
    name: "primary+Enter starts a new transaction on Overview and Transactions only",
    async run(t) {
      await openApp(t);
      const n = () => t.page.evaluate(() => window.__tolvarShell.newTransactionCount);
      await t.page.keyboard.press("Control+Enter");
      assert.equal(await n(), 1);
      // It opens the transaction editor; Escape closes it.
      await t.page.waitForSelector('[role="dialog"] h2:text("Add transaction")');
      await t.page.keyboard.press("Escape");
      await t.page.waitForSelector('[role="dialog"]', { state: "detached" });
      await go(t, "loans");
      await t.page.keyboard.press("Control+Enter");
      assert.equal(await n(), 1);
    },
  },
  {
    name: "undo and redo reach the state store, but not from a text field",
    async run(t) {
      await openApp(t);
      const flags = () => t.page.evaluate(() => [window.__tolvarShell.store.canUndo(), window.__tolvarShell.store.canRedo()]);
      await t.page.evaluate(() => {
        const store = window.__tolvarShell.store;
        store.pushUndo(["budgetCaps"]);
        store.setState({ budgetCaps: { Groceries: 500 } });
      });
      assert.deepEqual(await flags(), [true, false]);
      await addField(t);
      await t.page.focus("#probe");
      await t.page.keyboard.press("Control+z");
      assert.deepEqual(await flags(), [true, false], "a text field keeps its own undo");
      await t.page.evaluate(() => document.activeElement.blur());
      await t.page.keyboard.press("Control+z");
      assert.deepEqual(await flags(), [false, true]);
      await t.page.keyboard.press("Control+Shift+Z");
      assert.deepEqual(await flags(), [true, false]);
    },
  },
];
