// A small seeded random source (mulberry32) for the generated test cases, so
// a failure can be replayed with the same seed.
export function rng(seed) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    unit: next,
    below: (n) => Math.floor(next() * n),
    uint32: () => Math.floor(next() * 4294967296) >>> 0,
    pick: (xs) => xs[Math.floor(next() * xs.length)],
  };
}
