// The state document's shared operations in the WebAssembly build, checked
// against what the same rules give in JavaScript itself: stamps against
// Date.prototype.toISOString, record ids against Number.prototype.toString(36),
// the canonical text against a sort of Object.keys.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadEngine } from "./load-engine.mjs";
import { rng } from "./rng.mjs";

const engine = await loadEngine();
const SEED = Number(process.env.JSON_TEST_SEED ?? 20241117);

// The canonical text as JavaScript code would write it.
function canonical(v) {
  if (Array.isArray(v)) return `[${v.map((x) => (x === undefined ? "null" : canonical(x))).join(",")}]`;
  if (v && typeof v === "object") {
    const keys = Object.keys(v)
      .filter((k) => v[k] !== undefined)
      .sort();
    return `{${keys.map((k) => `${JSON.stringify(k)}:${canonical(v[k])}`).join(",")}}`;
  }
  return v === undefined ? "null" : JSON.stringify(v);
}

const KEY_CHARS = ["a", "b", "B", "_", "0", "9", "é", "\u00ff", "\u0800", "\ue000", "\uff61", "\ufffd", "😀", "𝄞", "\ud800", "\udc00"];

function randomValue(r, depth = 0) {
  const kind = r.below(depth > 3 ? 4 : 7);
  if (kind === 0) return null;
  if (kind === 1) return r.unit() < 0.5;
  if (kind === 2) return r.pick([0, -0, 1.5, 100, 1e21, 5e-324, Math.round(r.unit() * 1e6) / 100]);
  if (kind === 3) return Array.from({ length: r.below(4) }, () => r.pick(KEY_CHARS)).join("");
  if (kind === 4) return Array.from({ length: r.below(4) }, () => randomValue(r, depth + 1));
  const o = {};
  for (let i = r.below(7); i > 0; i--) {
    const key = Array.from({ length: 1 + r.below(3) }, () => r.pick(KEY_CHARS)).join("");
    o[key] = randomValue(r, depth + 1);
  }
  return o;
}

test("stableJson sorts keys as JavaScript sorts strings", () => {
  const r = rng(SEED);
  for (let i = 0; i < 3000; i++) {
    const v = randomValue(r);
    assert.equal(engine.call("stableJson", { value: v }), canonical(v), JSON.stringify(v));
  }
  // undefined members never reach the engine: JSON text has no undefined.
  assert.equal(engine.call("stableJson", { value: { b: 1, a: [2, { d: undefined, c: null }] } }), '{"a":[2,{"c":null}],"b":1}');
});

test("sameRecord agrees with comparing canonical texts", () => {
  const r = rng(SEED + 1);
  for (let i = 0; i < 2000; i++) {
    const a = randomValue(r, 2);
    // Half the pairs: the same members in another order, perhaps with one change.
    let b;
    if (r.unit() < 0.5 && a && typeof a === "object" && !Array.isArray(a)) {
      b = Object.fromEntries(Object.entries(a).reverse());
      if (r.unit() < 0.5) b[r.pick(KEY_CHARS)] = randomValue(r, 3);
    } else {
      b = randomValue(r, 2);
    }
    assert.equal(engine.call("sameRecord", { a, b }), canonical(a) === canonical(b), `${JSON.stringify(a)} / ${JSON.stringify(b)}`);
  }
});

test("nowIso writes the instant as Date.prototype.toISOString does", () => {
  const r = rng(SEED + 2);
  const instants = [0, -1, 1, 951782400000, 1709164800000, 253402300799999, 253402300800000, -62198755200001, 8.64e15, -8.64e15];
  for (let i = 0; i < 5000; i++) instants.push(Math.floor((r.unit() - 0.5) * 2 * 8.64e15));
  for (let i = 0; i < 5000; i++) instants.push(Math.floor(r.unit() * 4e12)); // 1970 to 2096
  for (const ms of instants) assert.equal(engine.call("nowIso", { now: ms }), new Date(ms).toISOString(), String(ms));
  assert.throws(() => engine.call("nowIso", { now: 8.64e15 + 1 }), /outside the range of a date/);
});

test("newRecordId is the time in base 36 and the random number's base-36 digits", () => {
  const r = rng(SEED + 3);
  const randoms = [0, 0.5, 0.1, 1 - 2 ** -53, 2 ** -1074, 2 ** -30, 0.9999999];
  for (let i = 0; i < 5000; i++) randoms.push(r.unit(), r.unit() * r.unit() * 1e-5);
  for (const random of randoms) {
    const now = Math.floor(r.unit() * 4e12);
    const expected = now.toString(36).padStart(11, "0") + random.toString(36).slice(2);
    assert.equal(engine.call("newRecordId", { now, random }), expected, `${now} ${random}`);
  }
});

test("ids made a millisecond apart sort in the order they were made", () => {
  const r = rng(SEED + 4);
  for (let i = 0; i < 1000; i++) {
    const now = Math.floor(r.unit() * 4e12);
    const earlier = engine.call("newRecordId", { now, random: r.unit() });
    const later = engine.call("newRecordId", { now: now + 1, random: r.unit() });
    assert.ok(earlier < later, `${earlier} < ${later}`);
  }
});

test("newUuid is a version-4 UUID of the given bytes", () => {
  const r = rng(SEED + 5);
  for (let i = 0; i < 500; i++) {
    const bytes = Array.from({ length: 16 }, () => r.below(256));
    const uuid = engine.call("newUuid", { bytes });
    assert.match(uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const hex = bytes.map((b) => b.toString(16).padStart(2, "0")).join("");
    assert.equal(uuid.replaceAll("-", "").slice(0, 12), hex.slice(0, 12));
    assert.equal(uuid.replaceAll("-", "").slice(18), hex.slice(18));
  }
});

test("the document operations answer through call", () => {
  const empty = engine.call("emptyState");
  assert.equal(empty.schemaVersion, engine.call("SCHEMA_VERSION"));
  assert.deepEqual(engine.call("COLLECTIONS").map((c) => empty[c]), Array(7).fill([]));
  const at = "2024-05-01T00:00:00.000Z";
  const doc = { ...empty, accounts: [{ id: "a1", name: "Everyday" }, { id: "a2" }], futureSetting: { keep: true } };
  const removed = engine.call("removeRecord", { state: doc, collection: "accounts", id: "a1", at });
  assert.deepEqual(removed.accounts, [{ id: "a2" }]);
  assert.deepEqual(removed._deleted, [{ collection: "accounts", id: "a1", updatedAt: at, deletedAt: at }]);
  assert.deepEqual(removed.futureSetting, { keep: true });
  const inlined = engine.call("inlineTombstones", { state: removed });
  assert.equal("_deleted" in inlined, false);
  assert.deepEqual(inlined.accounts.at(-1), { id: "a1", updatedAt: at, deletedAt: at });
  const split = engine.call("splitTombstones", { state: inlined });
  assert.equal(canonical(split), canonical(removed));
  assert.equal(engine.call("isDeleted", { record: inlined.accounts.at(-1) }), true);
  assert.deepEqual(Object.keys(engine.call("settingsOf", { state: removed })).includes("accounts"), false);
});
