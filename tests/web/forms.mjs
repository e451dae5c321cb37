// Compact forms taken apart and put back together, for the tests that damage
// them: the parts of a form, a form joined again with its checksums made
// right (so that damage behind them reaches the page's other checks), and
// the older layout without a version field or checksums.

const HEADER_BYTES = 20; // magic, version, size, parts
const PART_HEADER_BYTES = 16; // kind, channels, 0, 0, stored, rebuilt, checksum

let table = null;
export function crc32(bytes, crc = 0) {
  if (!table) {
    table = new Uint32Array(256).map((_, n) => {
      let c = n;
      for (let k = 0; k < 8; k++) {
        c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      }
      return c;
    });
  }
  crc = ~crc;
  for (const byte of bytes) {
    crc = table[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  }
  return ~crc >>> 0;
}

// { version, size, parts: [{ kind, channels, rebuilt, stored }] } of a form as written.
export function splitForm(form) {
  const parts = [];
  let at = HEADER_BYTES;
  for (let i = 0; i < form.readUInt32LE(16); i++) {
    const stored = form.readUInt32LE(at + 4);
    parts.push({ kind: form[at], channels: form[at + 1], rebuilt: form.readUInt32LE(at + 8),
                 stored: form.subarray(at + PART_HEADER_BYTES, at + PART_HEADER_BYTES + stored) });
    at += PART_HEADER_BYTES + stored;
  }
  return { version: form.readUInt32LE(8), size: form.readUInt32LE(12), parts };
}

// The form of these parts, each with its checksum; size defaults to the
// rebuilt sizes' sum.
export function joinForm({ version = 2, size, parts }) {
  const header = Buffer.alloc(HEADER_BYTES);
  Buffer.from([0x89, 0x47, 0x56, 0x57, 0x45, 0x42, 0x0d, 0x0a]).copy(header);
  header.writeUInt32LE(version, 8);
  header.writeUInt32LE(size ?? parts.reduce((sum, part) => sum + part.rebuilt, 0), 12);
  header.writeUInt32LE(parts.length, 16);
  const out = [header];
  for (const part of parts) {
    const partHeader = Buffer.alloc(PART_HEADER_BYTES);
    partHeader[0] = part.kind;
    partHeader[1] = part.channels;
    partHeader.writeUInt32LE(part.stored.length, 4);
    partHeader.writeUInt32LE(part.rebuilt, 8);
    partHeader.writeUInt32LE(crc32(part.stored, crc32(partHeader.subarray(0, 12))), 12);
    out.push(partHeader, part.stored);
  }
  return Buffer.concat(out);
}

// The same parts in the first layout: no version field, no checksums.
export function firstLayout(form) {
  const { size, parts } = splitForm(form);
  const header = Buffer.alloc(16);
  form.copy(header, 0, 0, 8);
  header.writeUInt32LE(size, 8);
  header.writeUInt32LE(parts.length, 12);
  const out = [header];
  for (const part of parts) {
    const partHeader = Buffer.alloc(12);
    partHeader[0] = part.kind;
    partHeader[1] = part.channels;
    partHeader.writeUInt32LE(part.stored.length, 4);
    partHeader.writeUInt32LE(part.rebuilt, 8);
    out.push(partHeader, part.stored);
  }
  return Buffer.concat(out);
}

// An image header part with another width and height.
export function resized(headerPart, width, height) {
  const stored = Buffer.from(headerPart.stored);
  stored.writeInt16LE(width, 12);
  stored.writeInt16LE(height, 14);
  return { ...headerPart, stored };
}

// A PNG of nothing but its signature, a header declaring width x height
// and its end: what a picture that lies about its size begins with.
export function pngDeclaring(width, height, channels) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type), data]);
    const framed = Buffer.alloc(body.length + 8);
    framed.writeUInt32BE(data.length, 0);
    body.copy(framed, 4);
    framed.writeUInt32BE(crc32(body), body.length + 4);
    return framed;
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = channels === 1 ? 0 : 2;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                        chunk('IHDR', ihdr), chunk('IEND', Buffer.alloc(0))]);
}
