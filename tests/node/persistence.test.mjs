// The shell's persistence against the real engine and the real host
// commands: first starts, the write queue, backups, load failures, clearing.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { invokeHost, makeHost, makeStore, MemoryStorage, tempDataHome, tolvarBinary } from "./persistence-harness.mjs";

const haveHost = existsSync(tolvarBinary);
const MOVED = "Tolvar moved to a local database. More room, and your device can\u2019t evict it.";
const WRITE_FAILED = "Could not save to the local database. Export a backup now.";
const KEEPS_FAILING = "Daily backup keeps failing. Check disk space and folder permissions.";
const STORAGE_FULL_BACKUP = "Backup failing and storage full. Export a backup now.";

const browserCopy = {
  schemaVersion: 6,
  settingsUpdatedAt: "2026-01-01T00:00:00.000Z",
  saveGoalPct: 30,
  transactions: [
    { id: "t1", date: "2026-01-02", type: "expense", amount: 12.5, description: "COLES 0456 SURRY HILLS", updatedAt: "2026-01-02T00:00:00.000Z" },
    { id: "t2", date: "2026-01-03", type: "income", amount: 3400, description: "SALARY", updatedAt: "2026-01-03T00:00:00.000Z" },
  ],
  accounts: [{ id: "acc1", name: "Everyday", type: "bank", updatedAt: "2026-01-01T00:00:00.000Z" }],
  _deleted: [],
};

async function readStore(dir) {
  const read = JSON.parse(await invokeHost(dir, "db_read"));
  const rows = new Map(read.records.map((r) => [`${r.collection} ${r.id}`, r]));
  return { rows, settings: read.settings };
}

function harness(t) {
  const data = tempDataHome();
  t.after(data.remove);
  return data.dir;
}

// A store on a fresh data folder, loaded from the browser copy, with its
// first write (the move into the database) done.
async function loadedFromBrowserCopy(t) {
  const dir = harness(t);
  const host = makeHost(dir);
  const storage = new MemoryStorage({ tolvar_data: JSON.stringify(browserCopy) });
  const s = await makeStore({ host, storage });
  await s.p.load(s.services);
  await s.p.idle();
  return { dir, host, storage, s };
}

test("first start with a browser copy moves it into the database and says so", { skip: !haveHost }, async (t) => {
  const dir = harness(t);
  const storage = new MemoryStorage({ tolvar_data: JSON.stringify(browserCopy) });
  const s = await makeStore({ host: makeHost(dir), storage });
  const result = await s.p.load(s.services);
  assert.deepEqual(result, { hydrated: true, loadError: null });
  assert.deepEqual(s.toasts, [{ message: MOVED, kind: "info" }]);
  await s.p.idle();
  const { rows, settings } = await readStore(dir);
  assert.deepEqual([...rows.keys()].sort(), ["accounts acc1", "transactions t1", "transactions t2"]);
  assert.equal(JSON.parse(rows.get("transactions t1").data).description, "COLES 0456 SURRY HILLS");
  assert.equal(settings.saveGoalPct, "30");
  assert.equal(settings.schemaVersion, "6");
  assert.ok(storage.getItem("tolvar_data"), "the browser copy is left in place");
  assert.equal(storage.getItem("tolvar_last_backup"), "2026-12-20");

  // The next start reads the database; the copy is not adopted again.
  const again = await makeStore({ host: makeHost(dir), storage });
  await again.p.load(again.services);
  assert.deepEqual(again.toasts, []);
  assert.equal(again.engine.call("storeState").transactions.length, 2);
  assert.deepEqual(again.logged, []);
});

test("first start with nothing stored opens an empty document and stores only settings", { skip: !haveHost }, async (t) => {
  const dir = harness(t);
  const s = await makeStore({ host: makeHost(dir) });
  await s.p.load(s.services);
  assert.deepEqual(s.toasts, []);
  await s.p.idle();
  const stats = JSON.parse(await invokeHost(dir, "db_stats"));
  assert.equal(stats.records, 0);
  const { settings } = await readStore(dir);
  assert.equal(settings.schemaVersion, "6");
  assert.equal(settings.merchants, "{}");
});

test("changes reach the store in order and a failed write's changes go out with the next", { skip: !haveHost }, async (t) => {
  const { dir, host, s } = await loadedFromBrowserCopy(t);
  s.toasts.length = 0;
  host.calls.length = 0;

  host.failOnce.add("db_write");
  host.log.length = 0;
  s.p.change("updateRecord", { collection: "transactions", id: "t1", fields: { amount: 99 } });
  await new Promise((r) => setImmediate(r)); // the first write is in flight
  s.p.change("updateRecord", { collection: "transactions", id: "t2", fields: { notes: "pay" } });
  await s.p.idle();
  assert.deepEqual(s.toasts, [{ message: WRITE_FAILED, kind: "error" }]);
  assert.ok(s.logged.some(([kind, text]) => kind === "error" && text === "Persist failed:"));
  const patches = host.log.filter((c) => c.name === "db_write").map((c) => JSON.parse(c.args.patch).upserts.map((u) => u.id));
  assert.deepEqual(patches, [["t1"], ["t1", "t2"]], "the failed write's change goes out again with the next");

  const { rows } = await readStore(dir);
  assert.equal(JSON.parse(rows.get("transactions t1").data).amount, 99);
  assert.equal(JSON.parse(rows.get("transactions t2").data).notes, "pay");
  assert.equal(rows.get("transactions t1").updated_at, "2026-12-20T01:02:03.004Z");
  // Many quick changes: still one db_write at a time, all of them stored.
  for (let i = 0; i < 8; i++) s.p.change("updateRecord", { collection: "transactions", id: "t1", fields: { amount: i } });
  await s.p.idle();
  assert.equal(host.mostWritesInFlight, 1);
  assert.equal(JSON.parse((await readStore(dir)).rows.get("transactions t1").data).amount, 7);
  // The failed write is followed by a backup, whatever the date.
  assert.ok(host.log.some((c) => c.name === "save_backup"));
});

// Texts that every escape of the patch meets: quotes, backslashes, control
// characters, the line separators JSON.stringify leaves alone, accents,
// astral characters and a lone surrogate.
const hardTexts = [
  'say "hi"',
  "C:\\dir\\file \\\"x\\\"",
  "tab\tnew\nline\rcr\bback\fform\u0000nul\u001funit",
  "line\u2028para\u2029end",
  "Café Zoë — naïve",
  "emoji \u{1F600} and 中文",
  "lone \ud800 high and \udfff low",
];

test("an import of records with every kind of text reaches the store in one write as JSON.stringify writes them", { skip: !haveHost }, async (t) => {
  const { dir, host, s } = await loadedFromBrowserCopy(t);
  host.log.length = 0;
  const records = [];
  // As many as one command line carries to the host here.
  for (let i = 0; i < 70; i++) {
    const text = hardTexts[i % hardTexts.length];
    records.push({ id: `imp${i}`, date: "2026-12-01", type: "expense", amount: -(i + 0.25), description: text, notes: text.repeat(1 + (i % 5)), tags: [text, { [text]: i }] });
  }
  s.p.change("addRecords", { collection: "transactions", records });
  await s.p.idle();
  assert.deepEqual(s.toasts.filter((x) => x.kind === "error"), []);
  const writes = host.log.filter((c) => c.name === "db_write");
  assert.equal(writes.length, 1, "one db_write for the import");
  const upserts = JSON.parse(writes[0].args.patch).upserts;
  assert.equal(upserts.length, records.length);
  const stamp = "2026-12-20T01:02:03.004Z";
  for (let i = 0; i < records.length; i++) {
    assert.equal(upserts[i].data, JSON.stringify({ ...records[i], updatedAt: stamp }), `record ${i}`);
    assert.equal(upserts[i].updated_at, stamp);
  }

  // Read back by a new store: the same records, and a change to one of them
  // writes that one alone (the rows read compare equal to the records).
  const again = await makeStore({ host: makeHost(dir) });
  await again.p.load(again.services);
  await again.p.idle();
  const loaded = again.engine.call("storeGet", { keys: ["transactions"] }).transactions.filter((r) => r.id.startsWith("imp"));
  assert.deepEqual(loaded, records.map((r) => ({ ...r, updatedAt: stamp })));
  const host2 = makeHost(dir);
  const third = await makeStore({ host: host2 });
  await third.p.load(third.services);
  await third.p.idle();
  host2.log.length = 0;
  third.p.change("updateRecord", { collection: "transactions", id: "imp3", fields: { notes: hardTexts[0] } });
  await third.p.idle();
  const later = host2.log.filter((c) => c.name === "db_write").map((c) => JSON.parse(c.args.patch).upserts.map((u) => u.id));
  assert.deepEqual(later, [["imp3"]]);
});

test("deleting a record writes its tombstone row", { skip: !haveHost }, async (t) => {
  const { dir, s } = await loadedFromBrowserCopy(t);
  s.p.change("removeRecord", { collection: "transactions", id: "t2" });
  await s.p.idle();
  const { rows } = await readStore(dir);
  const row = rows.get("transactions t2");
  assert.equal(row.data, "{}");
  assert.equal(row.deleted_at, "2026-12-20T01:02:03.004Z");
});

test("a failed write is followed by a backup even when today's is done; the third failure in a row says so", { skip: !haveHost }, async (t) => {
  const { host, storage, s } = await loadedFromBrowserCopy(t);
  assert.equal(storage.getItem("tolvar_last_backup"), "2026-12-20");

  // A successful write on a day already backed up takes no backup.
  host.calls.length = 0;
  s.p.change("updateRecord", { collection: "transactions", id: "t1", fields: { amount: 1 } });
  await s.p.idle();
  assert.ok(!host.calls.includes("save_backup"));

  host.fail.add("save_backup");
  host.fail.add("db_write");
  s.toasts.length = 0;
  for (let i = 0; i < 3; i++) {
    s.p.change("updateRecord", { collection: "transactions", id: "t1", fields: { amount: 2 + i } });
    await s.p.idle();
    assert.equal(storage.getItem("tolvar_backup_fails"), String(i + 1));
  }
  const backupToasts = s.toasts.filter((x) => x.message === KEEPS_FAILING);
  assert.equal(backupToasts.length, 1, "silent until the third failure");
  assert.equal(s.toasts.at(-1).message, KEEPS_FAILING);

  // A backup that succeeds again clears the count.
  host.fail.delete("save_backup");
  host.fail.delete("db_write");
  storage.removeItem("tolvar_last_backup");
  s.p.change("updateRecord", { collection: "transactions", id: "t1", fields: { amount: 9 } });
  await s.p.idle();
  assert.equal(storage.getItem("tolvar_backup_fails"), null);
  assert.equal(storage.getItem("tolvar_last_backup"), "2026-12-20");
});

test("a backup failure while browser storage is full shows the storage toast", { skip: !haveHost }, async (t) => {
  const dir = harness(t);
  const host = makeHost(dir);
  const storage = new MemoryStorage();
  const s = await makeStore({ host, storage });
  host.fail.add("save_backup");
  storage.failWrites = true;
  await s.p.load(s.services);
  await s.p.idle();
  assert.deepEqual(s.toasts, [{ message: STORAGE_FULL_BACKUP, kind: "error" }]);
});

test("a store that does not answer with the host present is a load failure and nothing is written", { skip: !haveHost }, async (t) => {
  const dir = harness(t);
  const host = makeHost(dir);
  host.fail.add("db_is_empty");
  const storage = new MemoryStorage({ tolvar_data: JSON.stringify(browserCopy) });
  const s = await makeStore({ host, storage });
  const [a, b] = await Promise.all([s.p.load(s.services), s.p.load(s.services)]);
  assert.deepEqual(a, { hydrated: false, loadError: "db_is_empty failed on purpose" });
  assert.equal(a, b, "concurrent loads share one result");
  assert.equal(s.p.status().mode, "sqlite", "the host is there: never browser storage");
  assert.ok(s.logged.some(([kind, text]) => kind === "error" && text === "Tolvar load failed:"));
  assert.throws(() => s.p.change("updateRecord", { collection: "transactions", id: "t1", fields: {} }));
  assert.equal(await s.p.queueWrite(), false);
  assert.deepEqual(host.calls, ["db_is_empty"]);
  assert.equal(storage.getItem("tolvar_data"), JSON.stringify(browserCopy));
  assert.equal(storage.getItem("tolvar_last_backup"), null);
});

test("an unreadable read result fails the load", { skip: !haveHost }, async (t) => {
  const dir = harness(t);
  const host = makeHost(dir);
  const s = await makeStore({ host });
  host.invoke = async (name) => (name === "db_is_empty" ? false : "{\"records\":");
  const r = await s.p.load(s.services);
  assert.equal(r.hydrated, false);
  assert.match(r.loadError, /./);
});

test("unreadable rows are skipped with warnings and the next write removes them", { skip: !haveHost }, async (t) => {
  const dir = harness(t);
  const patch = {
    upserts: [
      { collection: "transactions", id: "ok", data: JSON.stringify({ id: "ok", amount: 1 }) },
      { collection: "transactions", id: "bad", data: "{nope" },
      { collection: "transactions", id: "noid", data: "{\"amount\":1}" },
      { collection: "widgets", id: "w", data: "{\"id\":\"w\"}" },
    ],
    settings: { saveGoalPct: "{x" },
  };
  await invokeHost(dir, "db_write", { patch: JSON.stringify(patch) });
  const s = await makeStore({ host: makeHost(dir) });
  await s.p.load(s.services);
  await s.p.idle();
  assert.deepEqual(
    s.logged.filter(([k]) => k === "warn").map(([, m, d]) => [m, d]),
    [
      ["Skipping unreadable record", "transactions bad"],
      ["Skipping record with no id", "transactions noid"],
      ["Skipping unreadable setting", "saveGoalPct"],
    ],
  );
  const { rows, settings } = await readStore(dir);
  assert.deepEqual([...rows.keys()].sort(), ["transactions ok", "widgets w"], "rows of an unknown collection stay");
  assert.equal(settings.saveGoalPct, undefined);
});

test("undo and redo are written like any change", { skip: !haveHost }, async (t) => {
  const { dir, s } = await loadedFromBrowserCopy(t);
  const seen = [];
  s.p.subscribe((st) => seen.push([st.canUndo, st.canRedo]));
  s.p.pushUndo();
  s.p.change("removeRecord", { collection: "transactions", id: "t1" });
  assert.equal(s.p.canUndo(), true);
  s.p.undo();
  await s.p.idle();
  let { rows } = await readStore(dir);
  assert.equal(rows.get("transactions t1").deleted_at, null);
  assert.equal(s.p.canRedo(), true);
  s.p.redo();
  await s.p.idle();
  ({ rows } = await readStore(dir));
  assert.ok(rows.get("transactions t1").deleted_at);
  assert.deepEqual(seen.at(-1), [true, false]);
});

test("clearing the device waits for its write, removes the browser copy and answers the outcome", { skip: !haveHost }, async (t) => {
  const dir = harness(t);
  const host = makeHost(dir);
  const copy = { ...browserCopy, apiConnections: [{ id: "conn1", type: "up" }] };
  const storage = new MemoryStorage({ tolvar_data: JSON.stringify(copy) });
  const s = await makeStore({ host, storage });
  await s.p.load(s.services);
  await s.p.idle();
  assert.equal(await s.p.clearDeviceData(), true);
  assert.equal(storage.getItem("tolvar_data"), null);
  assert.deepEqual(s.events, ["tolvar-cleared"]);
  assert.deepEqual(s.removed, ["tolvar_conn_creds_conn1"]);
  const stats = JSON.parse(await invokeHost(dir, "db_stats"));
  assert.equal(stats.records, 0);
  assert.equal(stats.tombstones, 0);
  assert.equal(s.engine.call("storeState").transactions.length, 0);

  // The clearing write fails: the answer is false, whatever the purge says.
  const { dir: other, host: host2, s: s2 } = await loadedFromBrowserCopy(t);
  host2.fail.add("db_write");
  assert.equal(await s2.p.clearDeviceData(), false);
  const left = JSON.parse(await invokeHost(other, "db_stats"));
  assert.equal(left.records, 3, "the records are still in the database");

  // The purge fails: false as well.
  host2.fail.delete("db_write");
  host2.fail.add("purge_receipts");
  assert.equal(await s2.p.clearDeviceData(), false);
});

test("without a host the document lives in browser storage", async () => {
  const storage = new MemoryStorage({ tolvar_data: JSON.stringify(browserCopy), tolvar_backup_fails: "2" });
  const host = { present: () => false, invoke: async () => assert.fail("no host command without a host") };
  const s = await makeStore({ host, storage });
  const r = await s.p.load(s.services);
  assert.deepEqual(r, { hydrated: true, loadError: null });
  assert.equal(s.p.status().mode, "localStorage");
  assert.deepEqual(s.toasts, []);
  s.p.change("updateRecord", { collection: "transactions", id: "t1", fields: { amount: 5 } });
  await s.p.idle();
  const stored = JSON.parse(storage.getItem("tolvar_data"));
  assert.equal(stored.transactions[0].amount, 5);
  assert.equal(stored.transactions[0].updatedAt, "2026-12-20T01:02:03.004Z");
  assert.equal(storage.getItem("tolvar_backup_fails"), null);

  storage.failWrites = true;
  s.p.change("updateRecord", { collection: "transactions", id: "t1", fields: { amount: 6 } });
  await s.p.idle();
  assert.equal(s.toasts.at(-1).kind, "error");
  assert.match(s.toasts.at(-1).message, /^Storage is full and changes are not saving\./);

  storage.failWrites = false;
  assert.equal(await s.p.clearDeviceData(), true);
  assert.equal(JSON.parse(storage.getItem("tolvar_data")).transactions.length, 0);
});
