// Loads the WebAssembly engine and calls its operations by name. The engine
// sits in engine/ beside the page; addresses are taken from the page, not from
// this module, which the bundler may place in a shared chunk.

import { encodeParts, takePatchText as takeKeptPatch } from "./engine_memory.mjs";

interface EngineModule {
  call(op: string, args: string): string;
  callBuffer(op: string, ptr: number, len: number): string;
  patchTextData(): number;
  patchTextSize(): number;
  dropPatchText(): void;
  keepDocumentText(): number;
  documentTextData(): number;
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

const encoder = new TextEncoder();

// Runs a text operation whose arguments are `prefix`, a response body and
// `suffix` joined: the body is read piece by piece straight into engine
// memory (a db_read answer of tens of megabytes is never a JavaScript string
// and never parsed here). A body that fails part-way fails the call.
export async function callRawBody<T = unknown>(op: string, prefix: string, body: Response, suffix: string): Promise<T> {
  if (!engine) throw new EngineError("the engine is not loaded");
  const e = engine;
  const head = encoder.encode(prefix);
  const tail = encoder.encode(suffix);
  // The length, or the host's estimate of it for an answer sent as it is read.
  const declared = Number(body.headers.get("Content-Length") ?? body.headers.get("X-Tolvar-Size-Hint") ?? "");
  let room = head.length + tail.length + (Number.isSafeInteger(declared) && declared > 0 ? declared : 1 << 20);
  let ptr = e._malloc(room);
  if (!ptr) throw new EngineError("the engine has no room for the answer");
  let at = 0;
  try {
    e.HEAPU8.set(head, ptr);
    at = head.length;
    if (!body.body) throw new EngineError("the answer has no body");
    const reader = body.body.getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (at + value.length + tail.length > room) {
        // More than was declared: a larger buffer, the bytes so far moved over.
        const bigger = Math.max(room * 2, at + value.length + tail.length);
        const next = e._malloc(bigger);
        if (!next) throw new EngineError("the engine has no room for the answer");
        e.HEAPU8.copyWithin(next, ptr, ptr + at);
        e._free(ptr);
        ptr = next;
        room = bigger;
      }
      e.HEAPU8.set(value, ptr + at);
      at += value.length;
    }
    e.HEAPU8.set(tail, ptr + at);
    at += tail.length;
  } catch (err) {
    e._free(ptr);
    throw err;
  }
  // callBuffer frees the arguments.
  const result = JSON.parse(e.callBuffer(op, ptr, at)) as { ok?: T; error?: string };
  if (result.error !== undefined) throw new EngineError(result.error);
  return result.ok as T;
}

// Hands `use` the bytes of a text kept in engine memory and lets go of them
// once the promise it answers has settled (a request body is read from them).
async function lendBytes<T>(
  ptr: number,
  len: number,
  drop: () => void,
  use: (bytes: Uint8Array) => Promise<T>,
): Promise<T> {
  try {
    return await use(engine!.HEAPU8.subarray(ptr, ptr + len));
  } finally {
    drop();
  }
}

// The patch storePreparePatch kept apart, lent as bytes.
export function withPatchBytes<T>(use: (bytes: Uint8Array) => Promise<T>): Promise<T> {
  if (!engine) return Promise.reject(new EngineError("the engine is not loaded"));
  const e = engine;
  return lendBytes(e.patchTextData(), e.patchTextSize(), () => e.dropPatchText(), use);
}

// The whole current document's JSON text, lent as bytes.
export function withDocumentBytes<T>(use: (bytes: Uint8Array) => Promise<T>): Promise<T> {
  if (!engine) return Promise.reject(new EngineError("the engine is not loaded"));
  const e = engine;
  const len = e.keepDocumentText();
  return lendBytes(e.documentTextData(), len, () => e.dropDocumentText(), use);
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
