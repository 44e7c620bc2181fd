// A db_read text loaded in parts gives the store the very document, counts and
// warnings the one-pass load gives, wherever the parts are cut (inside a
// multi-byte character too), and a malformed text fails without loading.
import assert from "node:assert/strict";
import test from "node:test";
import { loadReadInParts } from "../../app/core/engine_memory.mjs";
import { ledgerText } from "../../bench/ledger_gen.mjs";
import { loadEngine } from "./load-engine.mjs";

test("storeLoadReadPart loads what storeLoadRead loads", async () => {
  const e = await loadEngine();
  const text = ledgerText({ transactions: 400 }).replace('"description\\":\\"', '"description\\":\\"Café 😀 ');
  const today = "2026-12-01";
  e.call("storeReset");
  const whole = JSON.parse(e.raw("storeLoadRead", [`{"today":"${today}","read":`, text, `}`])).ok;
  const wholeText = e.call("storeDocumentText");
  for (const part of [1000, 4097, 1 << 20]) {
    e.call("storeReset");
    const parts = loadReadInParts(e.raw, text, today, part);
    assert.deepEqual(parts, whole);
    assert.equal(e.call("storeDocumentText"), wholeText);
    assert.equal(e.call("storePreparePatch").writeId, 0, "the first write after the load has nothing to store");
  }
});

test("a malformed read text loaded in parts fails and loads nothing", async () => {
  const e = await loadEngine();
  e.call("storeReset");
  assert.throws(() => loadReadInParts(e.raw, '{"records":[{"collection":"transactions"', "2026-12-01", 7));
  assert.equal(e.call("storeStatus").hydrated, false);
  assert.throws(() => e.call("storeLoadReadEnd"), /storeLoadReadBegin/);
});
