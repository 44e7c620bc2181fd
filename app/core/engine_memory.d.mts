export interface EngineMemory {
  _malloc(n: number): number;
  _free(ptr: number): void;
  HEAPU8: Uint8Array;
}
export function encodeParts(mod: EngineMemory, parts: readonly string[]): { ptr: number; len: number };
export interface EnginePatchMemory {
  patchTextData(): number;
  patchTextSize(): number;
  dropPatchText(): void;
  HEAPU8: Uint8Array;
}
export function takePatchText(mod: EnginePatchMemory): string;
export interface EngineDocumentTextMemory {
  documentTextData(): number;
  documentTextSize(): number;
  dropDocumentText(): void;
  HEAPU8: Uint8Array;
}
export function takeDocumentText(
  mod: EngineDocumentTextMemory,
  call: (op: string, args: object) => { done: boolean },
): string;
export function loadReadInParts(
  callRaw: (op: string, text: string) => string,
  text: string,
  today: string,
  partLength?: number,
): unknown;
