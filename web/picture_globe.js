'use strict';
// Map pictures made into data files in the page. A picture's kind and size
// are read from its header first, so that one too large for the page's
// memory is refused before it is decoded; the browser's own decoder then
// turns it upright and into sRGB, and the picture maker's module (globepack's
// rules for the stored sizes, the grid and the layout, compiled for the
// browser) makes the data file from its pixels.
const globeviewPictures = (function () {
  // The largest picture taken: its pixels are held twice at once, decoded by
  // the browser and copied into the maker's memory, 4 bytes a pixel each.
  const MOST_PIXELS = 16384 * 8192;
  const ROWS_AT_A_TIME = 256; // rows read out of the decoded picture at once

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

  // The maker's module, fetched and compiled when the first picture comes;
  // each picture gets an instance of its own, whose memory goes with it.
  let compiledMaker = null;
  function makerModule() {
    if (!compiledMaker) {
      const glue = new Promise((loaded, failed) => {
        const script = document.createElement('script');
        script.src = 'picture_maker.js'; // defines createPictureMaker
        script.onload = loaded;
        script.onerror = () => failed(new Error('picture_maker.js did not load'));
        document.head.append(script);
      });
      const wasm = fetch('picture_maker.wasm').then((response) => {
        if (!response.ok) {
          throw new Error(`picture_maker.wasm: the server answered ${response.status} ${response.statusText}`.trim());
        }
        return response.arrayBuffer();
      }).then((bytes) => WebAssembly.compile(bytes));
      compiledMaker = Promise.all([glue, wasm]).then(([, compiled]) => compiled);
      compiledMaker.catch(() => { compiledMaker = null; }); // tried again with the next picture
    }
    return compiledMaker.then((compiled) => createPictureMaker({
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(compiled, imports).then((instance) => done(instance, compiled));
        return {};
      },
    }));
  }

  const millions = (pixels) => `${Math.round(pixels / 1e6)} million`;

  // The picture's pixels decoded, upright and in sRGB, copied into the
  // maker's memory strip by strip; returns where they are there.
  async function decodedInto(maker, bytes, name, header) {
    let bitmap;
    try {
      bitmap = await createImageBitmap(new Blob([bytes]), {
        imageOrientation: 'from-image', premultiplyAlpha: 'none', colorSpaceConversion: 'default',
      });
    } catch (error) {
      throw new Error(`${name} could not be decoded as a ${header.kind}: it may be damaged or cut short`);
    }
    const { width, height } = bitmap;
    const pixels = maker._malloc(width * height * 4);
    if (!pixels) {
      bitmap.close();
      throw new Error(`${name} (${width} × ${height}) does not fit in the page's memory: shrink it, or build its data file with globepack build`);
    }
    const strip = new OffscreenCanvas(width, Math.min(ROWS_AT_A_TIME, height));
    const context = strip.getContext('2d', { willReadFrequently: true });
    context.imageSmoothingEnabled = false;
    for (let top = 0; top < height; top += ROWS_AT_A_TIME) {
      const rows = Math.min(ROWS_AT_A_TIME, height - top);
      context.clearRect(0, 0, width, rows);
      context.drawImage(bitmap, 0, top, width, rows, 0, 0, width, rows);
      const { data } = context.getImageData(0, 0, width, rows);
      maker.HEAPU8.set(data, pixels + top * width * 4);
    }
    bitmap.close();
    return { pixels, width, height };
  }

  // The data file made from the picture's bytes, with a grid every `grid`
  // degrees as overlay two unless grid is 0. Throws an Error whose message
  // is one line saying what to do.
  async function makeDataFile(bytes, name, { grid = 0 } = {}) {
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
    const maker = await makerModule();
    if (grid !== 0 && !maker._gridSpacingHolds(grid)) {
      throw new Error(`?grid=${grid}: ${maker.UTF8ToString(maker._makerProblem())}`);
    }
    const { pixels, width, height } = await decodedInto(maker, bytes, name, header);
    let made;
    try {
      made = maker._makeDataFile(pixels, width, height, grid);
    } catch (error) {
      throw new Error(`the page ran out of memory making a globe from ${name} (${width} × ${height}): shrink it, or build its data file with globepack build`);
    }
    maker._free(pixels);
    if (!made) {
      throw new Error(`the globe made from ${name} would not show: ${maker.UTF8ToString(maker._makerProblem())}`);
    }
    const start = maker._madeDataFileBytes();
    return maker.HEAPU8.slice(start, start + maker._madeDataFileSize());
  }

  return { pictureHeader, makeDataFile };
})();
