// Loads the WebAssembly engine and calls its operations by name. The engine
// sits in engine/ beside the page; addresses are taken from the page, not from
// this module, which the bundler may place in a shared chunk.

import { encodeParts, takeDocumentText as takeKeptDocument, takePatchText as takeKeptPatch } from "./engine_memory.mjs";

interface EngineModule {
  call(op: string, args: string): string;
  callBuffer(op: string, ptr: number, len: number): string;
  patchTextData(): number;
  patchTextSize(): number;
  dropPatchText(): void;
  documentTextData(): number;
  documentTextSize(): number;
  dropDocumentText(): void;
  _malloc(n: number): number;
  _free(ptr: number): void;
  HEAPU8: Uint8Array;
}

let engine: EngineModule | null = null;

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
// Operations declared in EngineOps (core/ops.d.ts and each subsystem's
// *_ops.d.ts) are typed by name.
export function call<K extends keyof EngineOps>(op: K, args?: EngineOps[K]["args"]): EngineOps[K]["result"];
export function call<T = unknown>(op: string, args?: object): T;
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

// Reads the state store's current document through a named query; the
// engine keeps the answer while the document is the same.
export function query<K extends keyof EngineQueries>(
  op: K,
  args: EngineQueries[K] extends { args: infer A } ? A : never,
): EngineQueries[K] extends { result: infer R } ? R : never {
  return call("storeQuery", { op, args });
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

// The patch text storePreparePatch kept apart ({apart: true}), read straight
// from engine memory; the engine lets go of it.
export function takePatchText(): string {
  if (!engine) throw new EngineError("the engine is not loaded");
  return takeKeptPatch(engine);
}

// The current document's text, read a piece at a time straight out of engine
// memory (storeDocumentTextNext): the daily backup and the browser copy
// without a whole copy of the document in engine memory.
export function documentText(): string {
  if (!engine) throw new EngineError("the engine is not loaded");
  return takeKeptDocument(engine, (op, args) => call<{ done: boolean }>(op, args));
}

// Runs one engine operation whose arguments' JSON text is an ASCII prefix, a
// UTF-8 text already encoded (a worker's answer, handed over as bytes so the
// page never holds it as a string) and an ASCII suffix.
export function callBytes<T = unknown>(op: string, prefix: string, bytes: Uint8Array, suffix: string): T {
  if (!engine) throw new EngineError("the engine is not loaded");
  const len = prefix.length + bytes.length + suffix.length;
  const ptr = engine._malloc(len);
  const heap = engine.HEAPU8;
  for (let i = 0; i < prefix.length; i++) heap[ptr + i] = prefix.charCodeAt(i);
  heap.set(bytes, ptr + prefix.length);
  for (let i = 0; i < suffix.length; i++) heap[ptr + prefix.length + bytes.length + i] = suffix.charCodeAt(i);
  const result = JSON.parse(engine.callBuffer(op, ptr, len)) as { ok?: T; error?: string };
  if (result.error !== undefined) throw new EngineError(result.error);
  return result.ok as T;
}

// Loads a db_read answer that arrives as a response body into the state
// store, each piece of the body written into engine memory as it comes and
// read there at once (storeLoadReadBegin, storeLoadReadPart, storeLoadReadEnd):
// the answer is never a JavaScript string, never parsed here and never whole
// in engine memory. A body that fails part-way fails the load.
export async function loadReadBody<T = unknown>(body: Response, today: string): Promise<T> {
  if (!engine) throw new EngineError("the engine is not loaded");
  const e = engine;
  if (!body.body) throw new EngineError("the answer has no body");
  call("storeLoadReadBegin", { today });
  // The body's pieces are small; they are gathered into parts of 256 KB
  // in engine memory, so the engine is called once a part.
  const PART = 1 << 18;
  let ptr = 0;
  let at = 0;
  const flush = () => {
    if (!ptr) return;
    const [p, n] = [ptr, at];
    ptr = at = 0;
    // callBuffer frees the part.
    const answer = JSON.parse(e.callBuffer("storeLoadReadPart", p, n)) as { error?: string };
    if (answer.error !== undefined) throw new EngineError(answer.error);
  };
  try {
    const reader = body.body.getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      for (let from = 0; from < value.length; ) {
        if (!ptr) {
          ptr = e._malloc(PART);
          if (!ptr) throw new EngineError("the engine has no room for the answer");
        }
        const n = Math.min(PART - at, value.length - from);
        e.HEAPU8.set(value.subarray(from, from + n), ptr + at);
        at += n;
        from += n;
        if (at === PART) flush();
      }
    }
    flush();
  } catch (err) {
    if (ptr) e._free(ptr);
    throw err;
  }
  return call<T>("storeLoadReadEnd", {});
}

// The patch storePreparePatch kept apart, lent as bytes straight from engine
// memory; the engine lets go of it once the promise `use` answers settles (a
// request body is read from them).
export async function withPatchBytes<T>(use: (bytes: Uint8Array) => Promise<T>): Promise<T> {
  if (!engine) throw new EngineError("the engine is not loaded");
  const e = engine;
  try {
    return await use(e.HEAPU8.subarray(e.patchTextData(), e.patchTextData() + e.patchTextSize()));
  } finally {
    e.dropPatchText();
  }
}

// The current document's text handed to `send` in pieces of at most `size`
// bytes (the engine's pieces gathered into one buffer), in order, each with
// whether it is the last; the next is made once `send` answers. The page holds
// one piece of the text rather than all of it (the daily backup of a large
// ledger is tens of megabytes, and the request's body is copied again on its
// way out). The document written is the one current at the first piece, even
// when it changes meanwhile.
export async function sendDocumentInPieces<T>(
  send: (bytes: Uint8Array, last: boolean) => Promise<T>,
  size = 1 << 21,
): Promise<T> {
  if (!engine) throw new EngineError("the engine is not loaded");
  const e = engine;
  const buffer = new Uint8Array(size);
  let at = 0;
  try {
    for (let first = true; ; first = false) {
      const { done } = call<{ done: boolean }>("storeDocumentTextNext", first ? { restart: true } : {});
      let ptr = e.documentTextData();
      let left = e.documentTextSize();
      // A piece cut from the engine's own may end inside a character: the
      // host joins the bytes as they come.
      while (left > 0) {
        if (at === size) {
          await send(buffer.subarray(0, at), false);
          at = 0;
        }
        const n = Math.min(size - at, left);
        buffer.set(e.HEAPU8.subarray(ptr, ptr + n), at);
        at += n;
        ptr += n;
        left -= n;
      }
      if (done) break;
    }
  } finally {
    e.dropDocumentText();
  }
  return send(buffer.subarray(0, at), true);
}

// The current document's text as bytes of its own, for a request body: no
// whole copy of the text in engine memory and no JavaScript string of it.
// The engine's pieces of it (storeDocumentTextNext) are gone through twice,
// once for the length and once into bytes of exactly that length, so the
// page holds one copy of the text rather than its pieces and their join.
// (A Blob would do without the join, but WebKit reads a Blob body after the
// page that made it may have gone, and fails hard when it has.)
export function documentBytes(): Uint8Array {
  if (!engine) throw new EngineError("the engine is not loaded");
  const e = engine;
  const pieces = (each: (ptr: number, size: number) => void) => {
    for (let first = true; ; first = false) {
      const { done } = call<{ done: boolean }>("storeDocumentTextNext", first ? { restart: true } : {});
      each(e.documentTextData(), e.documentTextSize());
      if (done) break;
    }
  };
  try {
    let total = 0;
    pieces((_, size) => (total += size));
    const out = new Uint8Array(total);
    let at = 0;
    pieces((ptr, size) => {
      // The document cannot change between the two passes (nothing else
      // runs meanwhile); a text longer than the first is refused all the same.
      if (at + size > total) throw new EngineError("the document's text changed while it was written");
      out.set(e.HEAPU8.subarray(ptr, ptr + size), at);
      at += size;
    });
    if (at !== total) throw new EngineError("the document's text changed while it was written");
    return out;
  } finally {
    e.dropDocumentText();
  }
}
