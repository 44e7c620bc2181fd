// The engine's JSON reading and writing against JavaScript's own: every value
// goes through the WebAssembly build (the "echo" operation answers its
// `value` argument) and must come back as the very text JSON.stringify
// writes. The random values are seeded, so a failure can be replayed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadEngine } from "./load-engine.mjs";
import { rng } from "./rng.mjs";

const engine = await loadEngine();
const SEED = Number(process.env.JSON_TEST_SEED ?? 20241117);

// The engine's answer text for echo of a value given as JSON text.
function echoText(valueText) {
  return engine.raw("echo", `{"value":${valueText}}`);
}

// Compares item by item so that a failure names the value, not a megabyte.
function assertEchoesEachLikeJavaScript(values) {
  const expected = values.map((v) => JSON.stringify(v));
  const answer = echoText(JSON.stringify(values));
  if (answer === `{"ok":[${expected.join(",")}]}`) return;
  const got = JSON.parse(answer).ok;
  assert.ok(Array.isArray(got), answer.slice(0, 200));
  for (let i = 0; i < values.length; i++) {
    const one = echoText(expected[i]);
    assert.equal(one, `{"ok":${expected[i]}}`, `value #${i}: ${expected[i]}`);
  }
  assert.fail("the batch differed but no single value did");
}

function randomDoubleFromBits(r) {
  const view = new DataView(new ArrayBuffer(8));
  view.setUint32(0, r.uint32());
  view.setUint32(4, r.uint32());
  return view.getFloat64(0);
}

test("numbers are written as JSON.stringify writes them", () => {
  const r = rng(SEED);
  const fixed = [
    100, 0.30000000000000004, 1e21, 1e20, 1e-7, 1e-6, 0.000001, -0, 0, 5e-324, -5e-324, 123456789012345680000,
    0.1, 0.2, 0.3, 1.005, 2.675, 4.35, 1 / 3, 2 / 3, 9007199254740991, 9007199254740992, 9007199254740993,
    2 ** 60, 2 ** 64, 1.7976931348623157e308, 2.2250738585072014e-308, 2.225073858507201e-308, 1e-320,
    999999999999999.9, 99999999999999.99, 1e15, 1e16, 1e17, 123.456e-10, 1.5e300, -1e-300, 12345678.9,
  ];
  const values = [...fixed];
  for (let e = -1074; e <= 1023; e++) values.push(2 ** e, -(2 ** e) * 3);
  for (let e = -330; e <= 308; e++) values.push(Number(`1e${e}`), Number(`7.1e${e}`));
  for (let i = 0; i < 20000; i++) {
    values.push(randomDoubleFromBits(r)); // every exponent, NaN and Infinity too
    values.push(Math.round((r.unit() - 0.5) * 2e8) / 100); // amounts in cents
    values.push((r.unit() - 0.5) * 10 ** (r.below(40) - 20)); // 17-digit decimals
    values.push(Math.floor(r.unit() * 2 ** 60) * (r.unit() < 0.5 ? -1 : 1)); // large whole numbers
    values.push(Number(r.unit().toPrecision(1 + r.below(17)))); // short forms
  }
  assertEchoesEachLikeJavaScript(values);
});

function randomString(r, length) {
  const pools = [
    () => 0x20 + r.below(0x5f), // printable ASCII
    () => r.below(0x20), // control characters
    () => r.pick([0x22, 0x5c, 0x2f, 0x7f, 0x2028, 0x2029, 0xfeff, 0xfffe, 0xffff, 0xe000]),
    () => 0xa0 + r.below(0x700), // Latin, Greek, Cyrillic...
    () => 0x4e00 + r.below(0x5000), // CJK
    () => 0xd800 + r.below(0x800), // a surrogate on its own (lone or by chance a pair)
  ];
  let s = "";
  for (let i = 0; i < length; i++) {
    if (r.unit() < 0.1) {
      s += String.fromCodePoint(0x10000 + r.below(0x100000)); // a supplementary character
    } else {
      s += String.fromCharCode(r.pick(pools)());
    }
  }
  return s;
}

// Numbers the engine's quick reader leaves to the full conversion: long
// mantissas with large negative and positive exponents, read as Number()
// reads them. The first is the fuzzer's find, which once read out of bounds.
test("long mantissas with large exponents are read as Number() reads them", () => {
  const r = rng(SEED + 1);
  const digits = (n, first = "123456789") => {
    let t = first[r.below(first.length)];
    for (let i = 1; i < n; i++) t += "0123456789"[r.below(10)];
    return t;
  };
  const texts = ["1" + "0".repeat(20) + "." + "7".repeat(100) + "e-444", "7".repeat(100) + "e-400"];
  for (let i = 0; i < 3000; i++) {
    const exponent = r.below(760) - 420;
    switch (i % 4) {
      case 0: texts.push(`${digits(1)}.${digits(17 + r.below(120), "0123456789")}e${exponent}`); break;
      case 1: texts.push(`${digits(18 + r.below(280))}e${r.below(420) - 420}`); break;
      case 2: texts.push(`0.${"0".repeat(r.below(300))}${digits(18 + r.below(60))}e${r.below(300)}`); break;
      default: texts.push(`-${digits(1 + r.below(25))}.${digits(1 + r.below(40), "0123456789")}E+${r.below(290)}`);
    }
  }
  const finite = texts.filter((t) => Number.isFinite(Number(t)));
  const answer = echoText(`[${finite.join(",")}]`);
  const expected = `{"ok":[${finite.map((t) => JSON.stringify(Number(t))).join(",")}]}`;
  if (answer !== expected) {
    for (const t of finite) assert.equal(echoText(t), `{"ok":${JSON.stringify(Number(t))}}`, t);
    assert.fail("the batch differed but no single number did");
  }
  // Beyond the largest double, Number() gives Infinity; the engine refuses
  // such a number or reads it as Infinity (written as null), never another value.
  for (const t of texts.filter((t) => !Number.isFinite(Number(t)))) {
    const one = echoText(t);
    assert.ok(one === '{"ok":null}' || one.startsWith('{"error":"Number too big'), `${t}: ${one}`);
  }
});

test("strings are escaped as JSON.stringify escapes them", () => {
  const r = rng(SEED + 1);
  const values = [
    "",
    '"',
    "\\",
    "\u0000\u0001\u001f\u007f",
    "\b\f\n\r\t",
    "\u2028\u2029",
    "\ud800",
    "\udfff",
    "\udc00\ud800",
    "a\ud83d",
    "\ud83db",
    "\ud83d\ude00",
    "é日本語",
    "\ud7ff\ue000",
  ];
  for (let i = 0; i < 5000; i++) values.push(randomString(r, r.below(24)));
  assertEchoesEachLikeJavaScript(values);
  // The same texts as object keys.
  const objects = values.map((v, i) => ({ [v]: i, k: v }));
  assertEchoesEachLikeJavaScript(objects);
});

test("long texts pass through whole", () => {
  const r = rng(SEED + 2);
  const long = randomString(r, 200000);
  assertEchoesEachLikeJavaScript([long]);
});

test("object members come out in JavaScript's order, the last of repeated keys winning", () => {
  const r = rng(SEED + 3);
  const keys = ["0", "1", "2", "10", "01", "-1", "1.5", "4294967294", "4294967295", "a", "b", "B", "_", "", "\u00e9"];
  for (let i = 0; i < 500; i++) {
    const n = r.below(10);
    const members = [];
    for (let k = 0; k < n; k++) members.push(`${JSON.stringify(r.pick(keys))}:${r.below(100)}`);
    const text = `{${members.join(",")}}`;
    assert.equal(echoText(text), `{"ok":${JSON.stringify(JSON.parse(text))}}`, text);
  }
});

test("nested values with unknown members survive unchanged", () => {
  const r = rng(SEED + 4);
  const make = (depth) => {
    const kind = r.below(depth > 4 ? 4 : 7);
    if (kind === 0) return null;
    if (kind === 1) return r.unit() < 0.5;
    if (kind === 2) return Math.round(r.unit() * 1e6) / 100;
    if (kind === 3) return randomString(r, r.below(8));
    if (kind === 4) return Array.from({ length: r.below(5) }, () => make(depth + 1));
    const o = {};
    for (let i = r.below(6); i > 0; i--) o[randomString(r, 1 + r.below(4))] = make(depth + 1);
    return o;
  };
  const values = Array.from({ length: 2000 }, () => make(0));
  assertEchoesEachLikeJavaScript(values);
});

test("malformed text is refused with an error, as JSON.parse refuses it", () => {
  const bad = [
    "", " ", "{", "[1,]", '{"a":1,}', "01", "1.", ".5", "+1", "-", "1e", "NaN", "Infinity", "'a'", "{a:1}",
    '"\t"', '"\u0001"', '"\\x"', '"\\u12"', "tru", "nul", "[1] x", "\ufeff[]", "[1]]", '{"a" 1}', "[1 2]", "1 2",
  ];
  for (const text of bad) {
    assert.throws(() => JSON.parse(text), undefined, text);
    // (Empty argument text stands for no arguments at the entry point.)
    if (text !== "") {
      const answer = JSON.parse(engine.raw("echo", text));
      assert.ok("error" in answer, `${JSON.stringify(text)} answered ${JSON.stringify(answer)}`);
    }
    const wrapped = JSON.parse(echoText(text));
    assert.ok("error" in wrapped, `value ${JSON.stringify(text)} answered ${JSON.stringify(wrapped)}`);
  }
  assert.match(JSON.parse(engine.raw("echo", '{"value":[1,}')).error, /^Invalid value\. at offset 12$/);
});

test("very deep nesting is refused rather than overflowing the stack", () => {
  const ok = "[".repeat(999) + "]".repeat(999);
  assert.equal(echoText(ok), `{"ok":${ok}}`);
  const deep = "[".repeat(100000) + "]".repeat(100000);
  assert.match(JSON.parse(echoText(deep)).error, /^nesting deeper than 1000 levels/);
});
