// Merchant keys and the built-in merchant rules in the real WebAssembly
// build, against JavaScript's own string and RegExp rules over the same
// texts: the key of a description, and which rule names a brand, where word
// boundaries are JavaScript's \b.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadEngine } from "./load-engine.mjs";

const engine = await loadEngine();
const call = (op, args = {}) => {
  const r = JSON.parse(engine.raw(op, JSON.stringify(args)));
  if ("error" in r) throw new Error(r.error);
  return r.ok;
};

function jsKey(description) {
  let s = description.toLowerCase().replace(/[^a-z0-9 ]/g, " ");
  s = s.replace(/\b\d+\b/g, (m, offset) => (offset === 0 ? m : " "));
  s = s.replace(/\b(pty|ltd|inc|corp|aus|card|xx|visa|eftpos)\b/g, " ");
  return s.replace(/\s+/g, " ").trim().slice(0, 60);
}

function* lcg(seed) {
  let s = seed >>> 0;
  for (;;) {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    yield s / 2 ** 32;
  }
}

const rules = call("merchantRules");
const words = [...new Set(rules.flatMap((r) => r.match.trim().split(" ")))];
const extras = ["PTY", "LTD", "VISA", "xx1234", "12", "0042", "7", "-", "*", "AUS", "İstanbul", "Café", "K", "ß", "\u00a0", "NSW", "au", "s"];

function descriptions(n) {
  const rand = lcg(7);
  const pick = (xs) => xs[Math.floor(rand.next().value * xs.length)];
  const out = [];
  for (let i = 0; i < n; i++) {
    const parts = [];
    const count = 1 + Math.floor(rand.next().value * 5);
    for (let k = 0; k < count; k++) {
      let w = rand.next().value < 0.6 ? pick(words) : pick(extras);
      if (rand.next().value < 0.2) w = w.slice(0, Math.max(1, w.length - 1)); // a word cut short
      if (rand.next().value < 0.15) w = w + pick(["s", "x", "1"]); // or run on
      parts.push(rand.next().value < 0.5 ? w.toUpperCase() : w);
    }
    out.push(parts.join(pick([" ", " ", "  ", "-", "*", "/"])));
  }
  return out;
}

test("merchant keys match JavaScript's lower-casing and \\b over random statement texts", () => {
  for (const d of descriptions(3000)) assert.equal(call("merchantKey", { description: d }), jsKey(d), d);
});

test("the brand of a key is the first rule with a brand whose pattern matches, by JavaScript's RegExp", () => {
  const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const patterns = rules.map((r) => {
    const alnum = r.match.replace(/[^a-z0-9]/gi, "").length;
    return new RegExp(`\\b${escape(r.match)}${r.wholeWord || alnum <= 3 ? "\\b" : ""}`, "i");
  });
  const isTransfer = (k) => call("isTransferPayment", { key: k });
  let branded = 0;
  for (const d of descriptions(3000)) {
    const key = jsKey(d);
    let want = null;
    if (key && !isTransfer(key)) {
      const i = rules.findIndex((r, n) => r.brand && patterns[n].test(key));
      want = i >= 0 ? rules[i].brand : null;
    }
    if (want) branded++;
    assert.equal(call("brandOf", { key }), want, key);
  }
  assert.ok(branded > 500, `only ${branded} texts named a brand`);
});
