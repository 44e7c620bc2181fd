// A picture of the whole headless display: reads the screen image the
// virtual X server keeps in a file (its -fbdir option writes it in XWD form)
// and writes it as a PNG, so a desktop test can show windows the web view's
// own snapshot cannot, such as a native file chooser over the window.
//   node tests/e2e/xwd-png.mjs FRAMEBUFFER OUT.png
import { readFileSync, writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

const [src, out] = process.argv.slice(2);
if (!src || !out) {
  console.error("usage: xwd-png.mjs FRAMEBUFFER OUT.png");
  process.exit(2);
}
const xwd = readFileSync(src);
const field = (i) => xwd.readUInt32BE(i * 4);
const headerSize = field(0);
const width = field(4);
const height = field(5);
const byteOrder = field(7); // 0: least significant byte first
const bitsPerPixel = field(11);
const bytesPerLine = field(12);
const masks = [field(14), field(15), field(16)];
const colours = field(19);
if (bitsPerPixel !== 32 && bitsPerPixel !== 24) {
  console.error(`xwd-png: ${bitsPerPixel} bits a pixel is not read here (run the display at depth 24)`);
  process.exit(1);
}
const start = headerSize + colours * 12;
const step = bitsPerPixel / 8;
const shift = (mask) => 31 - Math.clz32(mask & -mask);
const shifts = masks.map(shift);

// Each PNG row: a filter byte (none), then red, green, blue.
const raw = Buffer.alloc(height * (1 + width * 3));
for (let y = 0; y < height; y++) {
  const line = start + y * bytesPerLine;
  const row = y * (1 + width * 3);
  for (let x = 0; x < width; x++) {
    const at = line + x * step;
    const pixel =
      step === 4
        ? byteOrder === 0
          ? xwd.readUInt32LE(at)
          : xwd.readUInt32BE(at)
        : byteOrder === 0
          ? xwd[at] | (xwd[at + 1] << 8) | (xwd[at + 2] << 16)
          : (xwd[at] << 16) | (xwd[at + 1] << 8) | xwd[at + 2];
    for (let c = 0; c < 3; c++) raw[row + 1 + x * 3 + c] = ((pixel & masks[c]) >>> shifts[c]) & 0xff;
  }
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
};
const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(width, 0);
ihdr.writeUInt32BE(height, 4);
ihdr[8] = 8; // bits a channel
ihdr[9] = 2; // truecolour
writeFileSync(
  out,
  Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]),
);
