// What the Node benchmarks share: the WebAssembly engine with its calls, the
// median of timed runs, and the "bench: NAME ratio=R limit=L" lines with the
// exit status they add up to.
import { loadEngine } from "../tests/node/load-engine.mjs";

export async function loadBenchEngine() {
  const e = await loadEngine();
  const ok = (text) => {
    const a = JSON.parse(text);
    if ("error" in a) throw new Error(a.error);
    return a.ok;
  };
  return { e, callRaw: (op, text) => ok(e.raw(op, text)), call: (op, args = {}) => ok(e.raw(op, JSON.stringify(args))) };
}

export function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// The median time of `runs` runs of fn, `before` run untimed ahead of each.
export function time(fn, runs, before = () => {}) {
  const t = [];
  for (let i = 0; i < runs; i++) {
    before(i);
    const a = performance.now();
    fn(i);
    t.push(performance.now() - a);
  }
  return median(t);
}

let status = 0;
export function report(name, ratio, limit, note) {
  console.log(`bench: ${name} ratio=${ratio.toFixed(4)} limit=${limit}${note ? `  (${note})` : ""}`);
  if (!(ratio <= limit)) status = 1;
}
// Non-zero when a figure was over its limit.
export function benchStatus() {
  return status;
}

// A check that failed outside any figure: said, and the run fails.
export function benchFailed(message) {
  console.log(`bench: ${message}`);
  status = 1;
}
