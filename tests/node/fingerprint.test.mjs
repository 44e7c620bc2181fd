// Import fingerprints from the WebAssembly engine against a JavaScript
// reference written from the rule: the compact JSON text of [account or "",
// direction or null, date or "", amount in whole cents (0 when not a
// number), description with white-space runs made one space, trimmed and
// lower-cased]. The shell and older copies compare these texts byte for
// byte, so the engine must write what JavaScript writes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadEngine } from "./load-engine.mjs";

const engine = await loadEngine();

const DIRECTIONS = new Map([
  ["expense", "out"],
  ["income", "in"],
  ["received", "in"],
  ["sent", "out"],
  ["invest", "out"],
  ["save", "out"],
]);

function referenceFingerprint(tx) {
  const direction = DIRECTIONS.has(tx.type) ? DIRECTIONS.get(tx.type) : null;
  const cents = typeof tx.amount === "number" && Number.isFinite(tx.amount) ? Math.round(tx.amount * 100) : 0;
  const description = String(tx.description || "")
    .replace(/\s+/g, " ")
    .trim()
    .toLowerCase();
  return JSON.stringify([tx.account || "", direction, tx.date || "", cents, description]);
}

const fingerprint = (tx) => engine.call("importFingerprint", { tx });

const controls = Array.from({ length: 32 }, (_, i) => String.fromCharCode(i)).join("") + "\u007f";

const descriptions = [
  "  Coles   Bondi  123  ",
  `ctrl${controls}end`,
  "tab\tnew\nline\rcarriage\u000bvertical\u000cfeed",
  "NO\u00a0BREAK\u00a0\u00a0SPACE",
  "LINE\u2028SEP\u2029PARA",
  "\ufeffBOM \u3000IDEO\u2000EN\u200aHAIR\u202fNARROW\u205fMATH\u1680OGHAM",
  "ZERO\u200bWIDTH \u180eMONGOLIAN \u0085NEL",
  "CAFÉ DÉJÀ VU Ñandú ÆØÅ ß ÿ Ÿ",
  "ŁÓDŹ İSTANBUL ĞÜŞ Ǆ ǅ ǈ Ș Ț",
  "ΟΔΟΣ ΣΑΣ Σ ΑΣ'Α ΆΈΉΊΌΎΏ ἈΈ ᾼ",
  "МОСКВА ЁЛКА Київ ҐАНОК Ӂ Ԁ",
  "ԱՐՄԵՆԻԱ ႠႡ Ა ẞ ẠẾỸ",
  "ＦＵＬＬ　ＷＩＤＴＨ ｆｕｌｌ",
  "Ω K Å Ⅻ Ⓐ Ⱥ Ɫ",
  "lone \ud800 high \udbff low \udc00 \udfff end",
  "pair 😀 \ud83d\ude00 and half \ud83d",
  "\ud800",
  "ΑΣ\ud800 \udc00Σ Α\ud83dΣ ΑΣ\u0301 ΑΣ\u00ad\u2019Α",
  "quote \" backslash \\ slash / unicode \u2603",
  "",
  "   ",
];

test("fingerprints of awkward descriptions match JSON.stringify byte for byte", () => {
  for (const description of descriptions) {
    for (const type of ["expense", "income", "transfer"]) {
      const tx = { account: "acc_1", type, date: "2024-03-05", amount: 12.3, description };
      assert.equal(fingerprint(tx), referenceFingerprint(tx), JSON.stringify(description));
    }
  }
});

test("amounts, missing fields and odd values follow the rule", () => {
  const cases = [
    { amount: 12.3 },
    { amount: 0.1 + 0.2 },
    { amount: 1.005 },
    { amount: 1.015 },
    { amount: -2.675 },
    { amount: -0.004 },
    { amount: 1e12 },
    { amount: 123456789.99 },
    { amount: "12.30" },
    { amount: null },
    {},
    { type: "constructor", amount: 5 },
    { type: "save", account: "", date: "" },
    { account: 42, date: 20240305, description: 17.5 },
    { description: true },
  ];
  for (const tx of cases) assert.equal(fingerprint(tx), referenceFingerprint(tx), JSON.stringify(tx));
});

test("every character with a lower-case form, and every space, comes out as JavaScript writes it", () => {
  const failures = [];
  for (let cp = 0; cp <= 0x10ffff; cp++) {
    if (cp >= 0xd800 && cp <= 0xdfff) continue;
    const c = String.fromCodePoint(cp);
    if (c.toLowerCase() === c && !/\s/.test(c)) continue;
    const tx = { description: `A${c}b${c}` };
    if (fingerprint(tx) !== referenceFingerprint(tx)) failures.push(`U+${cp.toString(16).padStart(4, "0")}`);
  }
  assert.deepEqual(failures, []);
});

test("every letter of the cased blocks lower-cases as toLowerCase does, in context", () => {
  const blocks = [
    [0x0000, 0x058f], // Latin, IPA, Greek, Cyrillic, Armenian
    [0x10a0, 0x10ff], // Georgian
    [0x1c80, 0x1cbf], // Cyrillic Extended-C, Georgian Extended
    [0x1d00, 0x1fff], // phonetic extensions, Latin Extended Additional, Greek Extended
    [0x2000, 0x2dff], // punctuation, letter-like symbols, number forms, Glagolitic, Coptic
    [0xa640, 0xa69f], // Cyrillic Extended-B
    [0xfe00, 0xfe2f],
    [0xa700, 0xa7ff], // modifier tone letters, Latin Extended-D
    [0xab70, 0xabbf], // Cherokee Supplement
    [0xff00, 0xffef], // full-width forms
    [0x13a0, 0x13ff], // Cherokee
    [0x10400, 0x104ff], // Deseret, Osage
    [0x10570, 0x105bf], // Vithkuqi
    [0x10c80, 0x10cff], // Old Hungarian
    [0x10d40, 0x10d8f], // Garay
    [0x118a0, 0x118ff], // Warang Citi
    [0x16e40, 0x16edf], // Medefaidrin, Beria Erfe
    [0x1e900, 0x1e95f], // Adlam
    [0x1f3fb, 0x1f3ff], // skin-tone modifiers
  ];
  const failures = [];
  for (const [first, last] of blocks) {
    for (let cp = first; cp <= last; cp++) {
      const c = String.fromCodePoint(cp);
      // Each one alone, and around a capital sigma whose final form depends
      // on the letters and marks beside it.
      for (const description of [`A${c}`, `X${c}Σ`, `Σ${c}`, `XΣ${c}`, `XΣ${c}a`]) {
        const tx = { description };
        if (fingerprint(tx) !== referenceFingerprint(tx)) {
          failures.push(`U+${cp.toString(16).padStart(4, "0")} in ${JSON.stringify(description)}`);
          break;
        }
      }
    }
  }
  assert.deepEqual(failures, []);
});

test("a fingerprint remembered by the engine is recognised by the pool", () => {
  const held = { id: "t1", importedFrom: "csv", account: "a", type: "expense", date: "2024-01-02", amount: 5, description: "Café\u00a0Nice" };
  const edited = { ...held, amount: 6 };
  const kept = engine.call("keepImportFingerprint", { held, next: edited });
  assert.deepEqual(kept.importedAs, [referenceFingerprint(held)]);
  const pool = engine.call("fingerprintPool", { held: [kept], rows: [held, held] });
  assert.deepEqual(pool.taken, [0, null]);
});
