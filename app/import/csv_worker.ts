// The statement's file work, off the page's thread: an engine instance of its
// own decodes, parses and detects the file and turns its rows into
// transactions, a slice at a time. It never holds the ledger; the page's
// engine compares the slices with what is held.
import { encodeParts } from "../core/engine_memory.mjs";
import type { WorkerReply, WorkerRequest } from "./csv_work";

interface EngineModule {
  callBuffer(op: string, ptr: number, len: number): string;
  _malloc(n: number): number;
  _free(ptr: number): void;
  HEAPU8: Uint8Array;
}

const scope = self as unknown as {
  location: Location;
  onmessage: ((e: MessageEvent<WorkerRequest>) => void) | null;
  postMessage(m: WorkerReply, transfer?: Transferable[]): void;
};

const encoder = new TextEncoder();
let engine: Promise<EngineModule> | null = null;
function loadEngine(): Promise<EngineModule> {
  if (!engine) {
    const base = scope.location.href;
    const url = new URL("engine/tolvar_engine.js", base).href;
    engine = import(/* @vite-ignore */ url).then((mod: { default: (o?: object) => Promise<EngineModule> }) =>
      mod.default({ locateFile: (f: string) => new URL(`engine/${f}`, base).href }),
    );
  }
  return engine;
}

// The engine's answer as the text it wrote: {"ok": ...} or {"error": ...}.
function callText(mod: EngineModule, op: string, parts: string[]): string {
  const { ptr, len } = encodeParts(mod, parts);
  return mod.callBuffer(op, ptr, len);
}

// A file's bytes as a text of one character a byte, the form csvReadFile takes.
function bytesAsText(bytes: Uint8Array): string {
  let out = "";
  for (let i = 0; i < bytes.length; i += 8192) out += String.fromCharCode(...bytes.subarray(i, i + 8192));
  return out;
}

scope.onmessage = async (e) => {
  const req = e.data;
  try {
    const mod = await loadEngine();
    if (req.kind === "read") {
      const bytes = JSON.stringify(bytesAsText(new Uint8Array(req.bytes)));
      const answer = callText(mod, "csvReadFile", [`{"today":${JSON.stringify(req.today)},"bytesLatin1":`, bytes, "}"]);
      scope.postMessage({ id: req.id, kind: "answer", text: answer });
    } else {
      let from = 0;
      for (;;) {
        const args = JSON.stringify({ ...req.args, from, count: req.slice });
        const text = callText(mod, "csvFileRows", [args]);
        if (text.startsWith('{"error"')) {
          scope.postMessage({ id: req.id, kind: "failed", message: String(JSON.parse(text).error) });
          break;
        }
        const total = Number(/"total":(\d+)/.exec(text.slice(-200))?.[1] ?? 0);
        from = Math.min(total, from + req.slice);
        const last = from >= total;
        // As bytes, moved rather than copied: the page writes them straight
        // into its engine's memory.
        const bytes = encoder.encode(text);
        scope.postMessage({ id: req.id, kind: "slice", bytes, done: from, total, last }, [bytes.buffer]);
        if (last) break;
      }
    }
  } catch (err) {
    scope.postMessage({ id: req.id, kind: "failed", message: err instanceof Error ? err.message : String(err) });
  }
};
