'use strict';
// Makes one data file from a map picture off the page's thread: the
// browser's own decoder turns the picture upright and into sRGB, and the
// picture maker's module (globepack's rules for the stored sizes, the grid
// and the layout, compiled for the browser) makes the data file from its
// pixels. The page posts the picture's bytes, name and kind (from its
// header), the grid spacing, the moment to light it for and the night
// lights (a picture as the map is, or null), and gets back the data file or
// one line saying what to do; it ends the worker then, and the maker's
// memory with it.
importScripts('picture_maker.js'); // defines createPictureMaker

const ROWS_AT_A_TIME = 256; // rows read out of the decoded picture at once

async function pictureMaker() {
  const response = await fetch('picture_maker.wasm');
  if (!response.ok) {
    throw new Error(`picture_maker.wasm: the server answered ${response.status} ${response.statusText}`.trim());
  }
  const compiled = await WebAssembly.compile(await response.arrayBuffer());
  return createPictureMaker({
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(compiled, imports).then((instance) => done(instance, compiled));
      return {};
    },
  });
}

// The picture's pixels decoded, upright and in sRGB, copied into the
// maker's memory strip by strip; returns where they are there.
async function decodedInto(maker, bytes, name, kind) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes]), {
      imageOrientation: 'from-image', premultiplyAlpha: 'none', colorSpaceConversion: 'default',
    });
  } catch (error) {
    throw new Error(`${name} could not be decoded as a ${kind}: it may be damaged or cut short`);
  }
  const { width, height } = bitmap;
  const pixels = maker._malloc(width * height * 4);
  if (!pixels) {
    bitmap.close();
    throw new Error(`${name} (${width} × ${height}) does not fit in the page's memory: shrink it, or build its data file with globepack build`);
  }
  const strip = new OffscreenCanvas(width, Math.min(ROWS_AT_A_TIME, height));
  const context = strip.getContext('2d', { willReadFrequently: true });
  for (let top = 0; top < height; top += ROWS_AT_A_TIME) {
    const rows = Math.min(ROWS_AT_A_TIME, height - top);
    context.clearRect(0, 0, width, rows);
    context.drawImage(bitmap, 0, top, width, rows, 0, 0, width, rows);
    maker.HEAPU8.set(context.getImageData(0, 0, width, rows).data, pixels + top * width * 4);
  }
  bitmap.close();
  return { pixels, width, height };
}

async function makeDataFile({ bytes, name, kind, grid, sunAt, night }) {
  const maker = await pictureMaker();
  const problem = () => maker.UTF8ToString(maker._makerProblem());
  if (grid !== 0 && !maker._gridSpacingHolds(grid)) {
    throw new Error(`?grid=${grid}: ${problem()}`);
  }
  const sunText = maker.allocateUTF8(sunAt);
  const sunHolds = maker._setSunTime(sunText);
  maker._free(sunText);
  if (!sunHolds) {
    throw new Error(`?sun-at=${sunAt}: ${problem()}`);
  }
  const { pixels, width, height } = await decodedInto(maker, bytes, name, kind);
  const lights = night ? await decodedInto(maker, night.bytes, night.name, night.kind) : { pixels: 0 };
  let made;
  try {
    made = maker._makeDataFile(pixels, width, height, lights.pixels, lights.width, lights.height, grid);
  } catch (error) {
    throw new Error(`the page ran out of memory making a globe from ${name} (${width} × ${height}): shrink it, or build its data file with globepack build`);
  }
  if (!made) {
    throw new Error(`the globe made from ${name} would not show: ${maker.UTF8ToString(maker._makerProblem())}`);
  }
  const start = maker._madeDataFileBytes();
  return maker.HEAPU8.slice(start, start + maker._madeDataFileSize());
}

self.onmessage = async ({ data }) => {
  try {
    const made = await makeDataFile(data);
    self.postMessage({ made }, [made.buffer]);
  } catch (error) {
    self.postMessage({ error: error.message });
  }
};
