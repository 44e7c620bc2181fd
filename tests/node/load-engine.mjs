// Loads the real WebAssembly engine (the same files the web view loads) into
// Node, and offers `call(op, args)` as the shell uses it.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const dir = process.env.WASM_DIR ?? join(root, "build-wasm");

export async function loadEngine() {
  const { default: createEngine } = await import(pathToFileURL(join(dir, "tolvar_engine.js")).href);
  const wasmBinary = readFileSync(join(dir, "tolvar_engine.wasm"));
  const mod = await createEngine({ wasmBinary });
  const encoder = new TextEncoder();
  const raw = (op, text) => {
    if (text.length <= 4096) return mod.call(op, text);
    const max = text.length * 3;
    const ptr = mod._malloc(max);
    const { written } = encoder.encodeInto(text, mod.HEAPU8.subarray(ptr, ptr + max));
    return mod.callBuffer(op, ptr, written);
  };
  return {
    module: mod,
    // The answer text as the engine wrote it: {"ok":...} or {"error":...}.
    raw,
    call(op, args = {}) {
      const answer = JSON.parse(raw(op, JSON.stringify(args)));
      if ("error" in answer) throw new Error(answer.error);
      return answer.ok;
    },
  };
}
