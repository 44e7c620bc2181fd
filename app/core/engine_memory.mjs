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

// The current document's text, read a piece at a time out of engine memory
// (storeDocumentTextNext keeps each piece, whole characters, until the next)
// and joined: the engine never holds more than one piece of it. `call(op,
// args)` calls an operation and answers its result.
export function takeDocumentText(mod, call) {
  let text = "";
  for (let first = true; ; first = false) {
    const { done } = call("storeDocumentTextNext", first ? { restart: true } : {});
    const ptr = mod.documentTextData();
    text += decoder.decode(mod.HEAPU8.subarray(ptr, ptr + mod.documentTextSize()));
    if (done) break;
  }
  mod.dropDocumentText();
  return text;
}

// Loads a db_read text into the state store in parts (storeLoadReadBegin,
// storeLoadReadPart for each part, storeLoadReadEnd), so that engine memory
// never holds the whole text. `callRaw(op, text)` calls an operation with its
// arguments' text and answers the engine's answer text. Parts are cut between
// UTF-16 units that are not halves of one character.
export function loadReadInParts(callRaw, text, today, partLength = 1 << 18) {
  const ok = (answer) => {
    const a = JSON.parse(answer);
    if ("error" in a) throw new Error(a.error);
    return a.ok;
  };
  ok(callRaw("storeLoadReadBegin", JSON.stringify({ today })));
  for (let at = 0; at < text.length; ) {
    let end = Math.min(text.length, at + partLength);
    const last = text.charCodeAt(end - 1);
    if (end < text.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
    ok(callRaw("storeLoadReadPart", text.slice(at, end)));
    at = end;
  }
  return ok(callRaw("storeLoadReadEnd", "{}"));
}
