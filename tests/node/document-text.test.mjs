// The document's text read piece by piece out of engine memory is the text the answer of
// storeDocumentText carries, character for character (non-ASCII included),
// and is freed once taken.
import assert from "node:assert/strict";
import test from "node:test";
import { loadEngine } from "./load-engine.mjs";

test("storeDocumentTextNext gives the document's text through engine memory", async () => {
  const e = await loadEngine();
  e.call("storeReset");
  e.call("storeLoad", { document: null, today: "2026-12-01" });
  e.call("storeChange", {
    op: "addRecords",
    args: {
      collection: "transactions",
      records: [
        { id: "t1", date: "2026-11-30", type: "expense", amount: 12.5, description: "Café “Ōtaki” \u2028 😀", account: "a" },
        { id: "t2", date: "2026-11-29", type: "income", amount: 1e21, description: "", account: "a" },
      ],
    },
    now: "2026-12-01T00:00:00.000Z",
  });
  const answer = e.call("storeDocumentText");
  assert.equal(e.takeDocumentText(), answer);
  assert.equal(e.module.documentTextSize(), 0);
  // Asked again, it starts from the beginning.
  assert.equal(e.takeDocumentText(), answer);
  assert.equal(JSON.parse(answer).transactions.length, 2);
});

// The engine's stack is small (memory it takes is never given back): a
// document nested as deep as the parser takes is loaded, written in pieces
// and merged with itself without running out of it.
test("a document nested as deep as the parser takes is written and merged", async () => {
  const e = await loadEngine();
  e.call("storeReset");
  const notes = "[".repeat(990) + "]".repeat(990);
  const loaded = JSON.parse(e.raw("storeLoad", `{"document":{"transactions":[],"notes":${notes}},"today":"2026-12-01"}`));
  assert.ok(!("error" in loaded), JSON.stringify(loaded));
  const text = e.takeDocumentText();
  assert.ok(text.includes(`"notes":${notes}`));
  e.call("storeApplyCloudSync", { remote: JSON.parse(text), now: "2026-12-01T00:00:00.000Z", today: "2026-12-01" });
  assert.ok(e.takeDocumentText().includes(`"notes":${notes}`));
});
