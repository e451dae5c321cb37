'use strict';
// The data file as the page receives it. `globepack web` writes a compact
// form of a data file (vantor.web): its bytes in parts, each kept as it is,
// gzip-compressed, or a picture the browser decodes (JPEG, WebP, PNG) that
// stands for a pixel block. The page rebuilds the stored layout from it, byte
// for byte where the parts are lossless, so that the program reads a
// vantor.dat as it would natively. All numbers little-endian:
//
//   8 bytes  "\x89GVWEB\r\n"
//   4 bytes  the rebuilt file's size
//   4 bytes  the number of parts, at most WEB_FORM_MAX_PARTS
//   each part: 1 byte kind (WEB_PART_*), 1 byte channels (pictures: 1 grey,
//   3 blue-green-red), 2 bytes 0, 4 bytes stored size, 4 bytes rebuilt size,
//   then the stored bytes; the rebuilt sizes add up to the file's size.

const WEB_FORM_MAGIC = [0x89, 0x47, 0x56, 0x57, 0x45, 0x42, 0x0d, 0x0a];
const WEB_FORM_HEADER_BYTES = 16;
const WEB_PART_HEADER_BYTES = 12;
const WEB_FORM_MAX_PARTS = 64;
const WEB_PART_BYTES = 0;
const WEB_PART_GZIP = 1;
const WEB_PART_PICTURE = 2;

function isWebForm(bytes) {
  return bytes.length >= WEB_FORM_MAGIC.length && WEB_FORM_MAGIC.every((byte, i) => bytes[i] === byte);
}

// The parts' places, every size checked against the form before anything is
// decoded or allocated; throws an Error that says what is wrong.
function readWebFormParts(bytes) {
  const damaged = (what) => new Error(`damaged: ${what}`);
  if (!isWebForm(bytes) || bytes.length < WEB_FORM_HEADER_BYTES) {
    throw damaged('not a compact data file');
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const size = view.getUint32(8, true);
  const count = view.getUint32(12, true);
  if (count > WEB_FORM_MAX_PARTS) {
    throw damaged(`${count} parts`);
  }
  const parts = [];
  let at = WEB_FORM_HEADER_BYTES, rebuilt = 0;
  for (let i = 0; i < count; i++) {
    if (at + WEB_PART_HEADER_BYTES > bytes.length) {
      throw damaged(`part ${i + 1} of ${count} is cut off`);
    }
    const part = {
      kind: view.getUint8(at),
      channels: view.getUint8(at + 1),
      storedBytes: view.getUint32(at + 4, true),
      rebuiltBytes: view.getUint32(at + 8, true),
      at: rebuilt,
    };
    at += WEB_PART_HEADER_BYTES;
    if (at + part.storedBytes > bytes.length) {
      throw damaged(`part ${i + 1} of ${count} is cut off`);
    }
    const kindKnown = part.kind === WEB_PART_GZIP ||
                      (part.kind === WEB_PART_BYTES && part.storedBytes === part.rebuiltBytes) ||
                      (part.kind === WEB_PART_PICTURE && (part.channels === 1 || part.channels === 3));
    if (!kindKnown) {
      throw damaged(`part ${i + 1} is of an unknown kind`);
    }
    part.stored = bytes.subarray(at, at + part.storedBytes);
    at += part.storedBytes;
    rebuilt += part.rebuiltBytes;
    parts.push(part);
  }
  if (at !== bytes.length || rebuilt !== size) {
    throw damaged('its parts do not add up to its size');
  }
  return { size, parts };
}

// A gzip part's bytes, refused as soon as they would outgrow what it claims.
async function gunzipPart(part) {
  const chunks = [];
  let length = 0;
  const reader = new Blob([part.stored]).stream().pipeThrough(new DecompressionStream('gzip')).getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) {
      break;
    }
    length += value.length;
    if (length > part.rebuiltBytes) {
      reader.cancel();
      throw new Error('damaged: a compressed part is larger than it claims');
    }
    chunks.push(value);
  }
  if (length !== part.rebuiltBytes) {
    throw new Error('damaged: a compressed part is smaller than it claims');
  }
  const block = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    block.set(chunk, at);
    at += chunk.length;
  }
  return block;
}

// A picture part decoded as stored: no colour management, no premultiplying.
async function decodePicturePart(part) {
  let picture;
  try {
    picture = await createImageBitmap(new Blob([part.stored]),
                                      { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  } catch (error) {
    throw new Error('damaged: a picture in it does not decode');
  }
  if (picture.width * picture.height * part.channels !== part.rebuiltBytes) {
    picture.close();
    throw new Error('damaged: a picture in it is not the size it claims');
  }
  return picture;
}

// The picture's pixels into out, in the stored order: grey, or blue, green, red.
function storePicturePixels(picture, channels, out) {
  const canvas = new OffscreenCanvas(picture.width, picture.height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(picture, 0, 0);
  picture.close();
  // Each pixel read as one little-endian word: red in its low byte.
  const rgba = new Uint32Array(context.getImageData(0, 0, canvas.width, canvas.height).data.buffer);
  if (channels === 1) {
    for (let i = 0; i < rgba.length; i++) {
      out[i] = rgba[i];
    }
  } else {
    for (let i = 0, at = 0; i < rgba.length; i++, at += 3) {
      const pixel = rgba[i];
      out[at] = pixel >> 16;
      out[at + 1] = pixel >> 8;
      out[at + 2] = pixel;
    }
  }
}

// A part's rebuilt bytes, allocated once the part has proved its size.
async function rebuildPart(part) {
  if (part.kind === WEB_PART_BYTES) {
    return part.stored;
  }
  if (part.kind === WEB_PART_GZIP) {
    return gunzipPart(part);
  }
  const picture = await decodePicturePart(part);
  const block = new Uint8Array(part.rebuiltBytes);
  storePicturePixels(picture, part.channels, block);
  return block;
}

// The data file a compact form stands for; throws an Error that says what is
// wrong. The parts are decoded side by side (the pictures off the page's
// thread where the browser can, each stored as soon as it is decoded); the
// file is allocated only once every part has proved its size.
async function rebuildDataFile(bytes) {
  const { size, parts } = readWebFormParts(bytes);
  const blocks = await Promise.all(parts.map(rebuildPart));
  const file = new Uint8Array(size);
  parts.forEach((part, i) => file.set(blocks[i], part.at));
  return file;
}

// Where the four images of a data file end, as the stored layout gives their
// sizes (18-byte header, a 768-byte colour map for colour-mapped images, the
// pixel block); null when a header the viewer refuses leaves it open how far
// the viewer reads. Used only to say that a file is cut short.
function dataFileEnd(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 0;
  for (let image = 0; image < 4; image++) {
    if (at + 18 > bytes.length) {
      return at + 18;
    }
    const type = view.getUint8(at + 2);
    const width = view.getInt16(at + 12, true), height = view.getInt16(at + 14, true);
    const depth = view.getUint8(at + 16);
    if (type < 1 || type > 3 || width <= 0 || height <= 0) {
      return null;
    }
    at += 18 + (type === 1 ? 768 : 0) + width * height * Math.floor(depth / 8);
  }
  return at;
}
