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
  // Writes the texts one after another into engine memory, as the shell's
  // engine loader does: no joined copy of a large text is ever made.
  const encodeParts = (parts) => {
    let units = 0;
    for (const p of parts) units += p.length;
    for (const bytesPerUnit of [1.125, 3]) {
      const max = Math.ceil(units * bytesPerUnit) + 16;
      const ptr = mod._malloc(max);
      let at = 0;
      let fits = true;
      for (const p of parts) {
        const { read, written } = encoder.encodeInto(p, mod.HEAPU8.subarray(ptr + at, ptr + max));
        at += written;
        if (read < p.length) {
          fits = false;
          break;
        }
      }
      if (fits) return { ptr, len: at };
      mod._free(ptr);
    }
    throw new Error("could not write the arguments into engine memory");
  };
  // `text` is the arguments' JSON text, or a list of texts that join into it.
  const raw = (op, text) => {
    const parts = typeof text === "string" ? [text] : text;
    if (parts.length === 1 && parts[0].length <= 4096) return mod.call(op, parts[0]);
    const { ptr, len } = encodeParts(parts);
    return mod.callBuffer(op, ptr, len);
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
