// Loads the real WebAssembly engine (the same files the web view loads) into
// Node, and offers `call(op, args)` as the shell uses it.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { encodeParts, takeDocumentText, takePatchText } from "../../app/core/engine_memory.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const dir = process.env.WASM_DIR ?? join(root, "build-wasm");

export async function loadEngine() {
  const { default: createEngine } = await import(pathToFileURL(join(dir, "tolvar_engine.js")).href);
  const wasmBinary = readFileSync(join(dir, "tolvar_engine.wasm"));
  const mod = await createEngine({ wasmBinary });
  // `text` is the arguments' JSON text, or a list of texts that join into it.
  const raw = (op, text) => {
    const parts = typeof text === "string" ? [text] : text;
    if (parts.length === 1 && parts[0].length <= 4096) return mod.call(op, parts[0]);
    const { ptr, len } = encodeParts(mod, parts);
    return mod.callBuffer(op, ptr, len);
  };
  return {
    module: mod,
    // The answer text as the engine wrote it: {"ok":...} or {"error":...}.
    raw,
    // The patch storePreparePatch kept apart ({apart: true}).
    takePatchText: () => takePatchText(mod),
    // The current document's text, read out of engine memory piece by piece.
    takeDocumentText() {
      return takeDocumentText(mod, (op, args) => {
        const answer = JSON.parse(raw(op, JSON.stringify(args)));
        if ("error" in answer) throw new Error(answer.error);
        return answer.ok;
      });
    },
    call(op, args = {}) {
      const answer = JSON.parse(raw(op, JSON.stringify(args)));
      if ("error" in answer) throw new Error(answer.error);
      return answer.ok;
    },
  };
}
