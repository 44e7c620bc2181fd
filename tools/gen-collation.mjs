#!/usr/bin/env node
// Writes app/planning/collation_table.inc: the collation elements the
// engine's en-AU sort key is built from, measured from this Node's
// Intl.Collator("en-AU") so the engine orders names as the page would.
//
// Each character of the covered range gets a list of elements
// (primary, secondary, tertiary): letters and punctuation one each, in the
// collator's own order; a letter with accents its base letter's elements and
// one secondary element per accent; ligatures and compatibility forms the
// elements of what they stand for, marked at the tertiary level.
// Run: node tools/gen-collation.mjs > app/planning/collation_table.inc
const base = new Intl.Collator("en-AU", { sensitivity: "base" });
const accent = new Intl.Collator("en-AU", { sensitivity: "accent" });
const full = new Intl.Collator("en-AU");

const ranges = [
  [0x20, 0x7e],
  [0xa0, 0x17f],
  [0x2010, 0x2027],
  [0x20ac, 0x20ac],
];
const marks = [];
for (let cp = 0x300; cp <= 0x36f; cp++) marks.push(String.fromCodePoint(cp));

const chars = [];
for (const [lo, hi] of ranges) for (let cp = lo; cp <= hi; cp++) chars.push(String.fromCodePoint(cp));

const covered = new Set(chars);
const ignorable = (c) => full.compare(`a${c}b`, "ab") === 0;

// Secondary weights of the accents: common (base letters) is 1.
const markOrder = marks.filter((m) => !ignorable(m)).sort((a, b) => accent.compare(`a${a}`, `a${b}`));
const secondary = new Map();
{
  let w = 1;
  let prev = null;
  for (const m of markOrder) {
    if (prev === null || accent.compare(`a${prev}`, `a${m}`) !== 0) w++;
    secondary.set(m, w);
    prev = m;
  }
}

const isMark = (c) => secondary.has(c);
const decomposes = (c) => {
  const d = c.normalize("NFD");
  return d.length > 1 && [...d.slice(1)].every(isMark) ? d : null;
};
// Ligatures and compatibility forms: what they stand for at the first level.
const compat = (c) => {
  const special = { "æ": "ae", "Æ": "AE", "œ": "oe", "Œ": "OE", "ß": "ss" };
  if (special[c]) return special[c];
  const k = c.normalize("NFKD");
  if (k !== c && base.compare(c, k) === 0 && [...k].every((x) => covered.has(x) || isMark(x))) return k;
  return null;
};

// The atomic characters: one primary each, ordered and grouped by the collator.
const atomic = chars.filter((c) => !ignorable(c) && !decomposes(c) && !compat(c) && !isMark(c));
atomic.sort((a, b) => full.compare(a, b));
const primary = new Map();
{
  let w = 1;
  let prev = null;
  for (const c of atomic) {
    if (prev === null || base.compare(prev, c) !== 0) w++;
    primary.set(c, w);
    prev = c;
  }
}
// A character primary-equal to a base letter but set apart at the second
// level (ø, đ, ł): the base letter plus a secondary of its own, placed among
// the accents' by the collator.
const extraSecondary = new Map();
for (const c of atomic) {
  const lower = c.toLowerCase();
  for (const d of atomic) {
    if (d === c || !/^[a-zA-Z]$/.test(d)) continue;
    if (base.compare(c, d) === 0 && accent.compare(c, d) !== 0 && d.toLowerCase() === d) {
      // Rank against the accents on the same letter.
      let w = 1;
      for (const m of markOrder) if (accent.compare(`${d}${m}`, lower) < 0) w = secondary.get(m);
      extraSecondary.set(c, { base: d, weight: w + 0.5 });
    }
  }
}
// Secondary weights as whole numbers, the extra ones slotted between.
const allSec = [...new Set([...secondary.values(), ...[...extraSecondary.values()].map((e) => e.weight)])].sort(
  (a, b) => a - b,
);
const secRank = (w) => allSec.indexOf(w) + 2;

// Characters of one primary class set apart at the second or third level
// (the straight and curly apostrophes, a and A): the class's members in the
// collator's order, a secondary of their own after every accent's for each
// group the accents tell apart, a tertiary by rank within the group.
const variants = new Map();
{
  const classes = new Map();
  for (const c of atomic) {
    const p = primary.get(c);
    if (!classes.has(p)) classes.set(p, []);
    classes.get(p).push(c);
  }
  const top = Math.max(...allSec.map(secRank));
  for (const members of classes.values()) {
    let group = 0;
    let rank = 0;
    for (let i = 0; i < members.length; i++) {
      if (i > 0 && accent.compare(members[i - 1], members[i]) !== 0) {
        group++;
        rank = 0;
      } else if (i > 0 && full.compare(members[i - 1], members[i]) !== 0) {
        rank++;
      }
      variants.set(members[i], { secondary: group === 0 ? 1 : top + group, tertiary: 1 + rank });
    }
  }
}

const TERT_LOWER = 1;
const TERT_UPPER = 2;
const TERT_COMPAT_LOWER = 3;
const TERT_COMPAT_UPPER = 4;
const tertiaryOf = (c) => (c !== c.toLowerCase() ? TERT_UPPER : TERT_LOWER);

function elements(c) {
  if (ignorable(c)) return [];
  if (secondary.has(c)) return [[0, secRank(secondary.get(c)), TERT_LOWER]];
  const d = decomposes(c);
  if (d) return [...d].flatMap(elements);
  const k = compat(c);
  if (k)
    return [...k].flatMap(elements).map(([p, s, t]) => [
      p,
      s,
      t === TERT_UPPER ? TERT_COMPAT_UPPER : t === TERT_LOWER ? TERT_COMPAT_LOWER : t,
    ]);
  const extra = extraSecondary.get(c);
  if (extra) {
    const [[p]] = elements(extra.base);
    return [
      [p, 1, tertiaryOf(c)],
      [0, secRank(extra.weight), TERT_LOWER],
    ];
  }
  const v = variants.get(c);
  return [[primary.get(c), v.secondary, v.tertiary]];
}

const lines = [];
const table = [...chars, ...marks.filter((m) => secondary.has(m))].sort((a, b) => a.codePointAt(0) - b.codePointAt(0));
for (const c of table) {
  const ces = elements(c);
  const cp = c.codePointAt(0).toString(16).toUpperCase().padStart(4, "0");
  const parts = ces.map(([p, s, t]) => `{${p}, ${s}, ${t}}`).join(", ");
  lines.push(`    {0x${cp}, ${ces.length}, {${parts}}},`);
}
process.stdout.write(`// Generated by tools/gen-collation.mjs from Intl.Collator("en-AU") (ICU ${process.versions.icu}).
// {code point, element count, {primary, secondary, tertiary}...}, by code point.
${lines.join("\n")}
`);
