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

// csvReadFile's arguments and then the file's bytes as they are, written
// straight into engine memory.
function callWithBytes(mod: EngineModule, op: string, args: object, bytes: Uint8Array): string {
  const head = encoder.encode(JSON.stringify(args) + "\n");
  const ptr = mod._malloc(head.length + bytes.length);
  mod.HEAPU8.set(head, ptr);
  mod.HEAPU8.set(bytes, ptr + head.length);
  return mod.callBuffer(op, ptr, head.length + bytes.length);
}

scope.onmessage = async (e) => {
  const req = e.data;
  let mod: EngineModule;
  try {
    mod = await loadEngine();
  } catch (err) {
    // This worker cannot do the work; the page does it itself.
    scope.postMessage({ id: req.id, kind: "failed", message: err instanceof Error ? err.message : String(err), noEngine: true });
    return;
  }
  try {
    if (req.kind === "read") {
      const answer = callWithBytes(mod, "csvReadFile", { today: req.today }, new Uint8Array(req.bytes));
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
