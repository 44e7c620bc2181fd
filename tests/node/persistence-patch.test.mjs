// The patch handed to the shell from engine memory (storePreparePatch with
// apart: true) against the same patch inside the operation's answer.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadEngine } from "./load-engine.mjs";

const e = await loadEngine();
const now = "2026-12-03T00:00:00.000Z";

test("a patch kept apart is the very text the answer would carry, and is read once", () => {
  e.call("storeReset");
  e.call("storeLoad", { document: null, today: "2026-12-01" });
  const first = e.call("storePreparePatch");
  if (first.writeId) e.call("storeWriteDone", { writeId: first.writeId, ok: true });
  const records = [];
  for (let i = 0; i < 3000; i++)
    records.push({ id: `t${i}`, amount: i / 4, description: i % 2 ? `COLES "${i}" \\ \u2028 \ud83d\ude00` : `lone \ud800 ${i}\n` });
  e.call("storeChange", { op: "addRecords", args: { collection: "transactions", records }, now });

  const kept = e.call("storePreparePatch", { apart: true });
  assert.equal(kept.patch, null);
  assert.equal(kept.patchApart, true);
  assert.equal(kept.upserts, 3000);
  const text = e.takePatchText();
  assert.equal(e.takePatchText(), "", "the engine let go of the text");
  // The write failed: the same patch goes out again, this time in the answer.
  e.call("storeWriteDone", { writeId: kept.writeId, ok: false });
  const answered = e.call("storePreparePatch");
  assert.equal(answered.patchApart, false);
  assert.equal(text, answered.patch);
  const upserts = JSON.parse(text).upserts;
  for (let i = 0; i < records.length; i++) assert.equal(upserts[i].data, JSON.stringify({ ...records[i], updatedAt: now }));
  e.call("storeWriteDone", { writeId: answered.writeId, ok: true });

  // Nothing to send: nothing is kept.
  const none = e.call("storePreparePatch", { apart: true });
  assert.deepEqual([none.writeId, none.patch, none.patchApart], [0, null, false]);
  assert.throws(() => e.call("storePreparePatch", { apart: "yes" }), /apart must be true or false/);
});
