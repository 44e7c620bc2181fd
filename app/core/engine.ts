// Loads the WebAssembly engine and calls its operations by name. The engine
// sits in engine/ beside the page; addresses are taken from the page, not from
// this module, which the bundler may place in a shared chunk.

interface EngineModule {
  call(op: string, args: string): string;
  callBuffer(op: string, ptr: number, len: number): string;
  _malloc(n: number): number;
  _free(ptr: number): void;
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
    const { ptr, len } = encodeParts(engine, [text]);
    answer = engine.callBuffer(op, ptr, len);
  } else {
    answer = engine.call(op, text);
  }
  const result = JSON.parse(answer) as { ok?: T; error?: string };
  if (result.error !== undefined) throw new EngineError(result.error);
  return result.ok as T;
}

// Writes the texts one after another into engine memory: a large text is
// never joined into a copy first. Most texts are nearly all ASCII, so a buffer
// a little larger than the text is tried before the worst case of three bytes
// a unit.
function encodeParts(mod: EngineModule, parts: readonly string[]): { ptr: number; len: number } {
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
  throw new EngineError("the arguments could not be written into engine memory");
}

// Runs one engine operation whose arguments are already JSON text, given whole
// or as texts that join into it (a db_read result is spliced in between two
// short texts without escaping or copying it again).
export function callRaw<T = unknown>(op: string, argsText: string | readonly string[]): T {
  if (!engine) throw new EngineError("the engine is not loaded");
  const { ptr, len } = encodeParts(engine, typeof argsText === "string" ? [argsText] : argsText);
  const result = JSON.parse(engine.callBuffer(op, ptr, len)) as { ok?: T; error?: string };
  if (result.error !== undefined) throw new EngineError(result.error);
  return result.ok as T;
}
