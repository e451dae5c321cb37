'use strict';
// The data file as the page receives it. `globepack web` writes a compact
// form of a data file (vantor.web): its bytes in parts, each kept as it is,
// gzip-compressed, or a picture the browser decodes (WebP, PNG) that stands
// for a pixel block. The page rebuilds the stored layout from it, byte for
// byte where the parts are lossless, so that the program reads a vantor.dat
// as it would natively. All numbers little-endian:
//
//   8 bytes  "\x89GVWEB\r\n"
//   4 bytes  the version, 2 (version 1 had neither this field nor checksums)
//   4 bytes  the rebuilt file's size
//   4 bytes  the number of parts: two for each of the four images, its
//            header (and colour map) kept as it is, then its pixel block
//   each part: 1 byte kind (WEB_PART_*), 1 byte channels (pictures: 1 grey,
//   3 blue-green-red), 2 bytes 0, 4 bytes stored size, 4 bytes rebuilt size,
//   4 bytes CRC-32 of the part's first 12 bytes and its stored bytes, then
//   the stored bytes; the rebuilt sizes add up to the file's size.
//
// Every size is checked against the image headers it stands for and
// against the bytes present before anything is decoded or allocated, and
// compressed parts are inflated a little at a time, never past their size.
// Errors are the rest of a sentence that begins with the form's name. The
// names and numbers of the layout come from form_layout.js, which the build
// writes from globepack's own.

// The largest file the page rebuilds: with its copy in the program's
// memory, about what a browser tab holds.
const WEB_FORM_MAX_FILE = 512 << 20;
// Deflate gives at most 258 bytes for 2 bits: what a compressed part can hold.
const DEFLATE_MOST_PER_BYTE = 1032;
// Compressed bytes handed to the inflater at a time, so that no step gives
// more than about 16 MB (the browser inflates a whole chunk before a read).
const INFLATE_STEP_BYTES = 16 << 10;
// Version 1: no version field, and parts without their checksum.
const WEB_FORM_FIRST_HEADER_BYTES = WEB_FORM_HEADER_BYTES - 4;
const WEB_PART_FIRST_HEADER_BYTES = WEB_PART_HEADER_BYTES - 4;

function isWebForm(bytes) {
  return bytes.length >= WEB_FORM_MAGIC.length && WEB_FORM_MAGIC.every((byte, i) => bytes[i] === byte);
}

const megabytesOf = (bytes) => (bytes / 1048576).toFixed(1);

let crcTable = null;
function crc32(bytes, crc = 0) {
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) {
        c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      }
      crcTable[n] = c;
    }
  }
  crc = ~crc;
  for (let i = 0; i < bytes.length; i++) {
    crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  }
  return ~crc >>> 0;
}

// The width and height a PNG or WebP picture declares, and whether it is a
// PNG, read from its first bytes; null for anything else.
function pictureSize(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (at, length) => String.fromCharCode(...bytes.subarray(at, at + length));
  if (bytes.length >= 24 && view.getUint32(0) === 0x89504e47 && text(12, 4) === 'IHDR') {
    return { width: view.getUint32(16), height: view.getUint32(20), png: true };
  }
  if (bytes.length < 30 || text(0, 4) !== 'RIFF' || text(8, 4) !== 'WEBP') {
    return null;
  }
  const chunk = text(12, 4);
  if (chunk === 'VP8 ' && view.getUint8(23) === 0x9d) {
    return { width: view.getUint16(26, true) & 0x3fff, height: view.getUint16(28, true) & 0x3fff };
  }
  if (chunk === 'VP8L' && view.getUint8(20) === 0x2f) {
    const bits = view.getUint32(21, true);
    return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  if (chunk === 'VP8X') {
    const word24 = (at) => view.getUint16(at, true) | (view.getUint8(at + 2) << 16);
    return { width: word24(24) + 1, height: word24(27) + 1 };
  }
  return null;
}

// What one image's header part says its pixel part must be; throws where
// the header is not one of a data file the viewer loads cleanly.
function pixelPartNeeded(header, image) {
  const view = new DataView(header.buffer, header.byteOffset, header.byteLength);
  const type = view.getUint8(2), width = view.getInt16(12, true), height = view.getInt16(14, true);
  const depth = view.getUint8(16);
  const mapped = type === 1 && view.getUint16(5, true) === 256 && view.getUint8(7) === 24 && depth === 8;
  const known = mapped || (type === 2 && (depth === 24 || depth === 32)) || (type === 3 && depth === 8);
  const headerBytes = IMAGE_HEADER_BYTES + (type === 1 ? COLOR_MAP_BYTES : 0);
  if (!known || width <= 0 || height <= 0 || header.length !== headerBytes) {
    throw new Error(`has a header for image ${image + 1} that the viewer would not load`);
  }
  return { width, height, channels: depth / 8, bytes: width * height * (depth / 8) };
}

// The parts' places, every size checked against the image headers and the
// bytes present before anything is decoded or allocated.
function readWebFormParts(bytes) {
  if (!isWebForm(bytes)) {
    throw new Error('is not a compact data file');
  }
  const cutOff = (at) => new Error(`is cut off: its ${bytes.length} bytes end before byte ${at}`);
  if (bytes.length < WEB_FORM_HEADER_BYTES) {
    throw cutOff(WEB_FORM_HEADER_BYTES);
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  // Version 1 goes on with the file's size, never this small.
  const word = view.getUint32(WEB_FORM_MAGIC.length, true);
  const version = word < DATA_FILE_IMAGES * IMAGE_HEADER_BYTES ? word : 1;
  if (version !== 1 && version !== WEB_FORM_VERSION) {
    throw new Error(`is of version ${version}, which this page does not read`);
  }
  const checked = version === WEB_FORM_VERSION;
  let at = (checked ? WEB_FORM_HEADER_BYTES : WEB_FORM_FIRST_HEADER_BYTES) - 8;
  const size = view.getUint32(at, true), count = view.getUint32(at + 4, true);
  at += 8;
  if (size > WEB_FORM_MAX_FILE) {
    throw new Error(`stands for a file of ${megabytesOf(size)} MB, more than the page unpacks ` +
                    `(${megabytesOf(WEB_FORM_MAX_FILE)} MB)`);
  }
  if (count !== 2 * DATA_FILE_IMAGES) {
    throw new Error(`holds ${count} parts where a compact data file has ${2 * DATA_FILE_IMAGES}`);
  }
  const partHeaderBytes = checked ? WEB_PART_HEADER_BYTES : WEB_PART_FIRST_HEADER_BYTES;
  const parts = [];
  let rebuilt = 0;
  for (let i = 0; i < count; i++) {
    if (at + partHeaderBytes > bytes.length) {
      throw cutOff(at + partHeaderBytes);
    }
    const part = {
      kind: view.getUint8(at),
      channels: view.getUint8(at + 1),
      storedBytes: view.getUint32(at + 4, true),
      rebuiltBytes: view.getUint32(at + 8, true),
      at: rebuilt,
    };
    const start = at;
    at += partHeaderBytes;
    if (at + part.storedBytes > bytes.length) {
      throw cutOff(at + part.storedBytes);
    }
    part.stored = bytes.subarray(at, at + part.storedBytes);
    at += part.storedBytes;
    const sum = checked && crc32(part.stored, crc32(bytes.subarray(start, start + WEB_PART_CHECKED_BYTES)));
    if (checked && sum !== view.getUint32(start + WEB_PART_CHECKED_BYTES, true)) {
      throw new Error(`fails its checksum in part ${i + 1} of ${count}: it was damaged on its way`);
    }
    rebuilt += part.rebuiltBytes;
    parts.push(part);
  }
  if (at !== bytes.length) {
    throw new Error(`has ${bytes.length - at} bytes after its last part`);
  }
  if (rebuilt !== size) {
    throw new Error(`has parts that do not add up to the file it stands for`);
  }
  for (let image = 0; image < DATA_FILE_IMAGES; image++) {
    const [header, pixels] = [parts[2 * image], parts[2 * image + 1]];
    if (header.kind !== WEB_PART_BYTES || header.storedBytes !== header.rebuiltBytes) {
      throw new Error(`has no header where image ${image + 1} begins`);
    }
    const needed = pixelPartNeeded(header.stored, image);
    const kindNeeded = needed.channels === 4 ? WEB_PART_GZIP : WEB_PART_PICTURE;
    if (pixels.kind !== kindNeeded || pixels.rebuiltBytes !== needed.bytes ||
        (kindNeeded === WEB_PART_PICTURE && pixels.channels !== needed.channels)) {
      throw new Error(`has pixels for image ${image + 1} that are not what its header says`);
    }
    if (kindNeeded === WEB_PART_GZIP && pixels.rebuiltBytes > pixels.storedBytes * DEFLATE_MOST_PER_BYTE) {
      throw new Error(`claims more for image ${image + 1} than its compressed bytes can hold`);
    }
    if (kindNeeded === WEB_PART_PICTURE) {
      const declared = pictureSize(pixels.stored);
      if (!declared || declared.width !== needed.width || declared.height !== needed.height) {
        throw new Error(`has a picture for image ${image + 1} that is not the size its header says`);
      }
      // A PNG's rows, each with its filter byte, are deflated.
      if (declared.png && needed.height * (1 + needed.width * needed.channels) >
                              pixels.storedBytes * DEFLATE_MOST_PER_BYTE) {
        throw new Error(`claims more for image ${image + 1} than its picture's bytes can hold`);
      }
    }
  }
  return { size, parts };
}

// A gzip part's bytes, inflated a step at a time into its own size and
// refused the moment it would outgrow it.
async function gunzipPart(part, block) {
  const inflater = new DecompressionStream('gzip');
  const writer = inflater.writable.getWriter();
  const reader = inflater.readable.getReader();
  const feeding = (async () => {
    for (let at = 0; at < part.stored.length; at += INFLATE_STEP_BYTES) {
      await writer.write(part.stored.slice(at, at + INFLATE_STEP_BYTES));
    }
    await writer.close();
  })();
  feeding.catch(() => {}); // its failure is the reader's too
  let length = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) {
        break;
      }
      if (length + value.length > block.length) {
        throw new Error('has a compressed part larger than it claims');
      }
      block.set(value, length);
      length += value.length;
    }
  } catch (error) {
    reader.cancel().catch(() => {});
    writer.abort().catch(() => {});
    throw error.message.startsWith('has ') ? error : new Error('has a compressed part that is damaged');
  }
  if (length !== part.rebuiltBytes) {
    throw new Error('has a compressed part smaller than it claims');
  }
}

// A picture part decoded as stored: no colour management, no premultiplying.
async function decodePicturePart(part) {
  let picture;
  try {
    picture = await createImageBitmap(new Blob([part.stored]),
                                      { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  } catch (error) {
    throw new Error('has a picture that does not decode');
  }
  if (picture.width * picture.height * part.channels !== part.rebuiltBytes) {
    picture.close();
    throw new Error('has a picture that is not the size it claims');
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

// A part's rebuilt bytes, into their place in the file.
async function rebuildPart(part, file) {
  const place = file.subarray(part.at, part.at + part.rebuiltBytes);
  if (part.kind === WEB_PART_BYTES) {
    place.set(part.stored);
  } else if (part.kind === WEB_PART_GZIP) {
    await gunzipPart(part, place);
  } else {
    storePicturePixels(await decodePicturePart(part), part.channels, place);
  }
}

// The data file a compact form stands for; throws an Error whose message
// goes on from the form's name to say what is wrong. The file is allocated
// once every part has proved its size, and the parts are decoded side by
// side straight into it.
async function rebuildDataFile(bytes) {
  const { size, parts } = readWebFormParts(bytes);
  const file = new Uint8Array(size);
  await Promise.all(parts.map((part) => rebuildPart(part, file)));
  return file;
}

// The worker that rebuilds a form off the page's thread, beside this script.
const FORM_WORKER = typeof document === 'undefined' ? null
                                                   : new URL('form_worker.js', document.currentScript.src);

// rebuildDataFile in a worker, so that the page keeps drawing meanwhile;
// bytes are handed over, not copied. One worker serves every form, started
// with the first; the files it rebuilds are handed back, so it keeps none.
let formWorker = null;
const formsAsked = new Map(); // by number: what to do with the answer
let formsCounted = 0;
function rebuildOffThread(bytes) {
  if (!formWorker) {
    formWorker = new Worker(FORM_WORKER);
    formWorker.onmessage = ({ data }) => {
      const { done, failed } = formsAsked.get(data.number);
      formsAsked.delete(data.number);
      if (data.error) {
        failed(new Error(data.error));
      } else {
        done(data.file);
      }
    };
    formWorker.onerror = (event) => { // the worker could not start: nothing is rebuilt here
      event.preventDefault();
      formsAsked.forEach(({ failed }) => failed(new Error('could not be unpacked in this browser')));
      formsAsked.clear();
      formWorker = null;
    };
  }
  return new Promise((done, failed) => {
    const number = ++formsCounted;
    formsAsked.set(number, { done, failed });
    formWorker.postMessage({ number, bytes }, [bytes.buffer]);
  });
}

// The most of a pixel block the page lets the program make up from
// nothing: a block cut shorter is read and its missing part zeroed, as on
// the desktop, and the status says the file is cut short.
const DATA_FILE_MOST_MISSING = 16 << 20;
// The most memory one image may take in the program while it loads: its
// pixel block and, for a colour-mapped image, its colours expanded.
const DATA_FILE_MOST_PER_IMAGE = 512 << 20;

// What keeps the page from handing a data file to the program, as the rest
// of a sentence that begins with the file's name; null when nothing does,
// and undefined while bytes, the first of a file of size bytes, do not yet
// reach a header the answer needs. The images are walked as the loader
// reads them (what it reads of an image it refuses included), and one whose
// pixel block the loader would allocate is refused here when more of that
// block is missing than the page lets it make up, or when it needs more of
// the program's memory than an image may take: a few lying header bytes
// must not make the program allocate, zero and upload gigabytes. Blocks the
// loader itself refuses unread are left to it and its own line.
function dataFileTrouble(bytes, size = bytes.length) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (let image = 0, at = 0; image < DATA_FILE_IMAGES; image++) {
    if (at + IMAGE_HEADER_BYTES > size) {
      return null; // nothing is left for a block beyond the loader's own limit
    }
    if (at + IMAGE_HEADER_BYTES > bytes.length) {
      return undefined;
    }
    const type = view.getUint8(at + 2), mapLength = view.getInt16(at + 5, true);
    const entryBits = view.getUint8(at + 7), depth = view.getUint8(at + 16);
    const width = view.getInt16(at + 12, true), height = view.getInt16(at + 14, true);
    at += IMAGE_HEADER_BYTES;
    if (type < 1 || type > 3) {
      continue; // refused on its header alone
    }
    const mapped = type === 1;
    const mapBytes = mapped && mapLength === 256 && entryBits === 24 && depth === 8 ? COLOR_MAP_BYTES : 0;
    const block = width * height * Math.floor(depth / 8);
    const left = Math.max(0, size - at - mapBytes);
    at += mapBytes;
    if (width <= 0 || height <= 0 || block > 0x7fffffff ||
        (block > DATA_FILE_MOST_MISSING && Math.floor(block / 16) > left)) {
      continue; // refused before its block: too large, or far beyond the file
    }
    const claims = `image ${image + 1} claims ${width} × ${height} pixels of ${depth} bits ` +
                   `(${megabytesOf(block)} MB)`;
    if (block - left > DATA_FILE_MOST_MISSING) {
      return `is cut short: ${claims}, and only ${megabytesOf(left)} MB follow its header`;
    }
    const needed = block * (mapped ? 4 : 1);
    if (needed > DATA_FILE_MOST_PER_IMAGE) {
      return `is too large for this page: ${claims}, which would take ${megabytesOf(needed)} MB ` +
             `of the program's memory, more than the ${megabytesOf(DATA_FILE_MOST_PER_IMAGE)} MB ` +
             'the page gives an image';
    }
    at += block;
  }
  return null;
}

// Where the four images of a data file end, as the stored layout gives their
// sizes (18-byte header, a 768-byte colour map for colour-mapped images, the
// pixel block); null when a header the viewer refuses leaves it open how far
// the viewer reads. Used only to say that a file is cut short.
function dataFileEnd(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 0;
  for (let image = 0; image < DATA_FILE_IMAGES; image++) {
    if (at + IMAGE_HEADER_BYTES > bytes.length) {
      return at + IMAGE_HEADER_BYTES;
    }
    const type = view.getUint8(at + 2);
    const width = view.getInt16(at + 12, true), height = view.getInt16(at + 14, true);
    const depth = view.getUint8(at + 16);
    if (type < 1 || type > 3 || width <= 0 || height <= 0) {
      return null;
    }
    at += IMAGE_HEADER_BYTES + (type === 1 ? COLOR_MAP_BYTES : 0) + width * height * Math.floor(depth / 8);
  }
  return at;
}
