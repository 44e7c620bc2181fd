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
  documentTextPieces(): number;
  documentTextPieceData(i: number): number;
  documentTextPieceSize(i: number): number;
  dropDocumentText(): void;
  HEAPU8: Uint8Array;
}
export function takeDocumentText(mod: EngineDocumentTextMemory): string;
