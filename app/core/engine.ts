// Loads the WebAssembly engine and calls its operations by name. The engine
// sits in engine/ beside the page; addresses are taken from the page, not from
// this module, which the bundler may place in a shared chunk.

interface EngineModule {
  call(op: string, args: string): string;
  callBuffer(op: string, ptr: number, len: number): string;
  _malloc(n: number): number;
  HEAPU8: Uint8Array;
}

let engine: EngineModule | null = null;
const encoder = new TextEncoder();

export async function loadEngine(): Promise<void> {
  if (engine) return;
  const url = new URL("engine/tolvar_engine.js", document.baseURI).href;
  const mod = (await import(/* @vite-ignore */ url)) as { default: (o?: object) => Promise<EngineModule> };
  engine = await mod.default({ locateFile: (f: string) => new URL(`engine/${f}`, document.baseURI).href });
}

export function engineLoaded(): boolean {
  return engine !== null;
}

export class EngineError extends Error {}

// Runs one engine operation; throws EngineError with the engine's text.
export function call<T = unknown>(op: string, args: object = {}): T {
  if (!engine) throw new EngineError("the engine is not loaded");
  const text = JSON.stringify(args);
  let answer: string;
  if (text.length > 4096) {
    // Large arguments go through memory: far faster than a string argument.
    const max = text.length * 3;
    const ptr = engine._malloc(max);
    const { written } = encoder.encodeInto(text, engine.HEAPU8.subarray(ptr, ptr + max));
    answer = engine.callBuffer(op, ptr, written);
  } else {
    answer = engine.call(op, text);
  }
  const result = JSON.parse(answer) as { ok?: T; error?: string };
  if (result.error !== undefined) throw new EngineError(result.error);
  return result.ok as T;
}

// Runs one engine operation whose arguments are already JSON text (a large
// text such as a db_read result is spliced in without escaping it again).
export function callRaw<T = unknown>(op: string, argsText: string): T {
  if (!engine) throw new EngineError("the engine is not loaded");
  const max = argsText.length * 3 + 1;
  const ptr = engine._malloc(max);
  const { written } = encoder.encodeInto(argsText, engine.HEAPU8.subarray(ptr, ptr + max));
  const result = JSON.parse(engine.callBuffer(op, ptr, written)) as { ok?: T; error?: string };
  if (result.error !== undefined) throw new EngineError(result.error);
  return result.ok as T;
}
