// Moves long texts between JavaScript and the engine's memory, for the
// shell's engine loader and for the Node tests that load the same engine.
//
// encodeParts writes argument texts one after another into the engine's
// memory: a large text (a db_read result) is never joined into a copy first. Most texts
// are nearly all ASCII, so a buffer a little larger than the text is tried
// before the worst case of three bytes a UTF-16 unit.
const encoder = new TextEncoder();

export function encodeParts(mod, parts) {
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
  throw new Error("the arguments could not be written into engine memory");
}

const decoder = new TextDecoder();

// The patch storePreparePatch kept apart ({apart: true}), decoded in one pass
// from engine memory; the engine's copy is freed.
export function takePatchText(mod) {
  const ptr = mod.patchTextData();
  const len = mod.patchTextSize();
  const text = decoder.decode(mod.HEAPU8.subarray(ptr, ptr + len));
  mod.dropPatchText();
  return text;
}

// The document's text kept apart by storeDocumentTextApart (the daily backup,
// the browser copy), decoded piece by piece from engine memory (each piece is
// whole characters) and joined; the engine's pieces are freed.
export function takeDocumentText(mod) {
  let text = "";
  const n = mod.documentTextPieces();
  for (let i = 0; i < n; i++) {
    const ptr = mod.documentTextPieceData(i);
    text += decoder.decode(mod.HEAPU8.subarray(ptr, ptr + mod.documentTextPieceSize(i)));
  }
  mod.dropDocumentText();
  return text;
}
