import { test } from "node:test";
import assert from "node:assert/strict";
import { loadEngine } from "./load-engine.mjs";

const engine = await loadEngine();

test("the WebAssembly engine answers through call", () => {
  assert.ok(engine.call("listOperations").includes("echo"));
  assert.deepEqual(engine.call("echo", { value: { a: [1, "x"] } }), { a: [1, "x"] });
});

test("an unknown operation answers an error text", () => {
  assert.deepEqual(JSON.parse(engine.raw("noSuchOperation", "{}")), { error: "unknown operation: noSuchOperation" });
});

test("large arguments pass through memory intact", () => {
  const big = "é".repeat(10000) + "\u2028";
  assert.equal(engine.call("echo", { value: big }), big);
});

test("arguments given as texts that join into the JSON reach the engine whole", () => {
  // Mostly ASCII fits the first buffer; a text of two-byte letters needs the larger one.
  for (const big of ["a".repeat(20000) + "ü", "é".repeat(20000) + "\u{1F600}"]) {
    const answer = JSON.parse(engine.raw("echo", ['{"value":', JSON.stringify(big), "}"]));
    assert.equal(answer.ok, big);
  }
});
