'use strict';
// Map pictures made into data files in the page. A picture's kind and size
// are read from its header first, so that one too large for the page's
// memory is refused before it is decoded; then a worker decodes it and
// makes the data file (picture_worker.js).
const globeviewPictures = (function () {
  // The worker beside this script, wherever the page that loads it is.
  const workerScript = new URL('picture_worker.js', document.currentScript?.src || location.href);
  // The largest picture taken: its pixels are held three times at once,
  // decoded by the browser, copied into the maker's memory and flattened
  // there, 11 bytes a pixel in all (1.4 GB at this size).
  const MOST_PIXELS = 16384 * 8192;

  const bigEndian16 = (bytes, at) => (bytes[at] << 8) | bytes[at + 1];
  const bigEndian32 = (bytes, at) => ((bytes[at] << 24) >>> 0) + (bytes[at + 1] << 16) + (bytes[at + 2] << 8) + bytes[at + 3];
  const littleEndian16 = (bytes, at) => bytes[at] | (bytes[at + 1] << 8);
  const littleEndian24 = (bytes, at) => littleEndian16(bytes, at) | (bytes[at + 2] << 16);
  const littleEndian32 = (bytes, at) => (littleEndian24(bytes, at) + ((bytes[at + 3] << 24) >>> 0)) | 0;
  const ascii = (bytes, at, length) => String.fromCharCode(...bytes.subarray(at, at + length));

  // A JPEG's size is in its first start-of-frame segment, after any others.
  function jpegSize(bytes) {
    for (let at = 2; at + 9 <= bytes.length;) {
      if (bytes[at] !== 0xff) {
        return null;
      }
      const marker = bytes[at + 1];
      if (marker === 0xff) { // fill byte
        at++;
        continue;
      }
      if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd8)) { // no length follows
        at += 2;
        continue;
      }
      const frame = marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker);
      if (frame) {
        return { width: bigEndian16(bytes, at + 7), height: bigEndian16(bytes, at + 5) };
      }
      at += 2 + bigEndian16(bytes, at + 2);
    }
    return null;
  }

  function webpSize(bytes) {
    const chunk = ascii(bytes, 12, 4);
    if (chunk === 'VP8 ' && bytes.length >= 30) {
      return { width: littleEndian16(bytes, 26) & 0x3fff, height: littleEndian16(bytes, 28) & 0x3fff };
    }
    if (chunk === 'VP8L' && bytes.length >= 25) {
      const bits = littleEndian32(bytes, 21) >>> 0;
      return { width: 1 + (bits & 0x3fff), height: 1 + ((bits >>> 14) & 0x3fff) };
    }
    if (chunk === 'VP8X' && bytes.length >= 30) {
      return { width: 1 + littleEndian24(bytes, 24), height: 1 + littleEndian24(bytes, 27) };
    }
    return null;
  }

  // { kind, width, height } of a picture the page makes globes from, read
  // from its first bytes, or null for anything else (a data file among it).
  // A size the header does not give reads as 0 by 0.
  function pictureHeader(bytes) {
    const starts = (...signature) => signature.every((byte, i) => bytes[i] === byte);
    let kind = null, size = null;
    if (starts(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)) {
      kind = 'PNG';
      size = bytes.length >= 24 ? { width: bigEndian32(bytes, 16), height: bigEndian32(bytes, 20) } : null;
    } else if (starts(0xff, 0xd8, 0xff)) {
      kind = 'JPEG';
      size = jpegSize(bytes);
    } else if (bytes.length >= 16 && ascii(bytes, 0, 4) === 'RIFF' && ascii(bytes, 8, 4) === 'WEBP') {
      kind = 'WebP';
      size = webpSize(bytes);
    } else if (bytes.length >= 6 && ['GIF87a', 'GIF89a'].includes(ascii(bytes, 0, 6))) {
      kind = 'GIF';
      size = bytes.length >= 10 ? { width: littleEndian16(bytes, 6), height: littleEndian16(bytes, 8) } : null;
    } else if (starts(0x42, 0x4d) && bytes.length >= 26 && littleEndian32(bytes, 14) >= 12) {
      kind = 'BMP';
      size = { width: Math.abs(littleEndian32(bytes, 18)), height: Math.abs(littleEndian32(bytes, 22)) };
    }
    return kind ? { kind, ...(size || { width: 0, height: 0 }) } : null;
  }

  // Whether bytes are one picture and nothing after it: its format's own end
  // (PNG's IEND chunk, JPEG's end of image, GIF's trailer) or declared length
  // (WebP's RIFF size, BMP's file size) falls on the last byte. A data file
  // whose first image was overwritten by a picture's header has more behind.
  function wholePicture(bytes) {
    const header = pictureHeader(bytes);
    const n = bytes.length;
    const endsWith = (...tail) => n >= tail.length && tail.every((byte, i) => bytes[n - tail.length + i] === byte);
    switch (header?.kind) {
    case 'PNG': return endsWith(0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82);
    case 'JPEG': return endsWith(0xff, 0xd9);
    case 'GIF': return endsWith(0x3b);
    case 'WebP': return littleEndian32(bytes, 4) + 8 === n;
    case 'BMP': return littleEndian32(bytes, 2) === n;
    default: return false;
    }
  }

  const millions = (pixels) => `${Math.round(pixels / 1e6)} million`;

  // The picture's header, when it is one the page takes; else an Error.
  function takenHeader(bytes, name) {
    const header = pictureHeader(bytes);
    if (!header) {
      throw new Error(`${name} is not a picture the page makes globes from (PNG, JPEG, WebP, GIF or BMP)`);
    }
    const pixelCount = header.width * header.height;
    if (pixelCount > MOST_PIXELS) {
      throw new Error(`${name} is ${header.width} × ${header.height} pixels (${millions(pixelCount)}), more ` +
                      `than the ${millions(MOST_PIXELS)} the page makes a globe from: shrink it to ` +
                      `16384 × 8192 or less, or build its data file with globepack build`);
    }
    return header;
  }

  // The data file made from the picture's bytes, with a grid every `grid`
  // degrees as overlay two unless grid is 0, and lit for the sun at sunAt
  // (globepack's --sun-at; "" for none) with the night lights of night
  // ({ bytes, name }, or null). Made in a worker of its own
  // (picture_worker.js), whose memory goes with it, so that the page keeps
  // drawing. Throws an Error whose message is one line saying what to do.
  async function makeDataFile(bytes, name, { grid = 0, sunAt = '', night = null } = {}) {
    const header = takenHeader(bytes, name);
    const lights = night && { ...night, kind: takenHeader(night.bytes, night.name).kind };
    const worker = new Worker(workerScript);
    try {
      return await new Promise((made, failed) => {
        worker.onmessage = ({ data }) => (data.error ? failed(new Error(data.error)) : made(data.made));
        worker.onerror = (event) => {
          event.preventDefault();
          failed(new Error(`the page could not start making a globe from ${name} (picture_worker.js: ${event.message || 'did not load'})`));
        };
        worker.postMessage({ bytes, name, kind: header.kind, grid, sunAt, night: lights });
      });
    } finally {
      worker.terminate();
    }
  }

  return { pictureHeader, wholePicture, makeDataFile };
})();
