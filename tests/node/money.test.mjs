// The engine's money texts against the JavaScript the view would otherwise
// use: Intl.NumberFormat("en-AU") for grouped figures, toFixed for plain
// ones, Math.round for whole numbers, over ten thousand amounts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadEngine } from "./load-engine.mjs";

const engine = await loadEngine();

// A fixed pseudo-random sequence, so a failure names the same values each run.
function* lcg(seed) {
  let s = seed >>> 0;
  for (;;) {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    yield s / 2 ** 32;
  }
}

function amounts() {
  const rand = lcg(20240407);
  const next = () => rand.next().value;
  const values = [0, -0, 0.005, -0.005, 0.004, -0.004, 1.005, 2.675, 1.345, 0.145, 8.345, 1234567.895, 999999999.99,
    -999999999.99, 999999999.995, 0.1 + 0.2, 123456789.125, 0.125, 1e-7, 5e-324];
  while (values.length < 10000) {
    const magnitude = 10 ** Math.floor(next() * 10); // 1 to 1e9
    const cents = Math.floor(next() * magnitude * 100);
    const sign = next() < 0.3 ? -1 : 1;
    // Two decimals, and every third value a half cent (2.675, 1.005...).
    const value = values.length % 3 === 0 ? sign * (cents * 10 + 5) / 1000 : sign * cents / 100;
    if (Math.abs(value) < 1e9) values.push(value);
  }
  return values;
}

const values = amounts();
// No minus zero on display: a figure that shows as zero drops its minus.
const noMinusZero = (text) => (/^-[0.,]*$/.test(text) ? text.slice(1) : text);
const en = (digits) => new Intl.NumberFormat("en-AU", { minimumFractionDigits: digits, maximumFractionDigits: digits });
const two = en(2);
const none = en(0);
const one = en(1);

function compare(op, reference) {
  const wrong = [];
  for (const value of values) {
    const got = engine.call(op, { value });
    const want = reference(value);
    if (got !== want) wrong.push({ value, got, want });
  }
  assert.deepEqual(wrong.slice(0, 10), [], `${op}: ${wrong.length} of ${values.length} differ`);
}

test("the values include halves such as 2.675 and 1.005", () => {
  assert.ok(values.includes(2.675) && values.includes(1.005));
  assert.equal(values.length, 10000);
  assert.ok(values.filter((v) => Math.round(Math.abs(v) * 1000) % 10 === 5).length > 3000);
});

test("formatMoney matches Intl.NumberFormat en-AU with two decimals", () => {
  compare("formatMoney", (v) => noMinusZero(two.format(v)));
  assert.equal(engine.call("formatMoney", { value: 1.005 }), "1.01");
  assert.equal(engine.call("formatMoney", { value: 2.675 }), "2.68");
});

test("formatMoneyWhole matches Intl.NumberFormat en-AU without decimals", () => {
  compare("formatMoneyWhole", (v) => noMinusZero(none.format(v)));
});

test("formatWholeNumber is Math.round written with en-AU grouping", () => {
  compare("formatWholeNumber", (v) => noMinusZero(none.format(Math.round(v))));
});

test("formatPerHundred writes one decimal as Intl does, the minus before the dollar sign", () => {
  compare("formatPerHundred", (v) => {
    if (v > 9999) return ">$9,999";
    if (v < -9999) return "<-$9,999";
    const text = noMinusZero(one.format(v));
    return text.startsWith("-") ? "-$" + text.slice(1) : "$" + text;
  });
});

test("formatPlainAmount is toFixed(2) without a minus zero", () => {
  compare("formatPlainAmount", (v) => noMinusZero(v.toFixed(2)));
  assert.equal(engine.call("formatPlainAmount", { value: 1.005 }), (1.005).toFixed(2));
});

test("formatChangePercent is toFixed(1) with a plus for anything that shows as zero or more", () => {
  compare("formatChangePercent", (v) => {
    const text = noMinusZero(v.toFixed(1));
    return (text.startsWith("-") ? "" : "+") + text + "%";
  });
});

test("roundToCents is Math.round of the cents", () => {
  compare("roundToCents", (v) => Math.round(v * 100) / 100);
});

test("amounts given as numeric text read as Number() reads them", () => {
  for (const text of ["1234.5", " 12 ", "1e3", "0x10", ".5", "-0.004"]) {
    assert.equal(engine.call("formatMoney", { value: text }), noMinusZero(two.format(Number(text))), text);
  }
  for (const text of ["", "abc", "1,234", "Infinity"]) {
    assert.equal(engine.call("formatMoney", { value: text }), "\u2014", text);
  }
  assert.equal(engine.call("formatMoney", { value: null }), "\u2014");
});

// Doubles a few units in the last place either side of half cents and half
// tenths, where a quick rounding could go the wrong way, and doubles with
// arbitrary fractions.
function neighbours(x, k) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x);
  const bits = view.getBigUint64(0);
  const out = [];
  for (let d = -k; d <= k; ++d) {
    view.setBigUint64(0, bits + BigInt(d));
    out.push(view.getFloat64(0));
  }
  return out;
}

test("doubles next to halves and with any fraction round as Intl and toFixed do", () => {
  const rand = lcg(6102024);
  const next = () => rand.next().value;
  const hard = [];
  for (let i = 0; i < 300; ++i) {
    const cents = Math.floor(next() * 10 ** Math.floor(next() * 9));
    hard.push(...neighbours((cents * 10 + 5) / 1000, 12), ...neighbours((cents * 10 + 5) / 100, 12));
  }
  for (let i = 0; i < 3000; ++i) hard.push((next() - 0.3) * 10 ** (next() * 9));
  const wrong = [];
  for (const value of hard) {
    const checks = [
      ["formatMoney", noMinusZero(two.format(value))],
      ["formatMoneyWhole", noMinusZero(none.format(value))],
      ["formatPlainAmount", noMinusZero(value.toFixed(2))],
    ];
    for (const [op, want] of checks) {
      const got = engine.call(op, { value });
      if (got !== want) wrong.push({ op, value, got, want });
    }
  }
  assert.deepEqual(wrong.slice(0, 10), [], `${wrong.length} of ${hard.length * 3} differ`);
});
