// Pictures for the page's tests: reading the PNGs both sides write (8-bit,
// not interlaced, RGB or RGBA) and measuring how far two pictures differ.
import { inflateSync } from 'node:zlib';

function paeth(left, up, upLeft) {
  const estimate = left + up - upLeft;
  const toLeft = Math.abs(estimate - left);
  const toUp = Math.abs(estimate - up);
  const toUpLeft = Math.abs(estimate - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) {
    return left;
  }
  return toUp <= toUpLeft ? up : upLeft;
}

// { width, height, rgb }: rows top to bottom, three bytes a pixel.
export function decodePng(file) {
  if (file.readUInt32BE(0) !== 0x89504e47) {
    throw new Error('not a PNG');
  }
  let width = 0, height = 0, channels = 0;
  const compressed = [];
  for (let at = 8; at < file.length;) {
    const length = file.readUInt32BE(at);
    const type = file.toString('latin1', at + 4, at + 8);
    const body = file.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colorType, , , interlace] = body.subarray(8, 13);
      channels = { 2: 3, 6: 4 }[colorType];
      if (depth !== 8 || !channels || interlace !== 0) {
        throw new Error(`a PNG of a kind these tests do not read (type ${colorType}, depth ${depth})`);
      }
    } else if (type === 'IDAT') {
      compressed.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(compressed));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? rows[y * stride + x - channels] : 0;
      const up = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const upLeft = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      const predictor = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][filter];
      rows[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; i++) {
    rows.copy(rgb, i * 3, i * channels, i * channels + 3);
  }
  return { width, height, rgb };
}

// The mean absolute difference per channel (in 1/255) and the share of
// pixels with a channel off by more than far.
export function difference(a, b, far = 24) {
  if (a.width !== b.width || a.height !== b.height) {
    throw new Error(`pictures of ${a.width} x ${a.height} and ${b.width} x ${b.height}`);
  }
  let sum = 0, farPixels = 0;
  for (let i = 0; i < a.width * a.height; i++) {
    let largest = 0;
    for (let c = 0; c < 3; c++) {
      const off = Math.abs(a.rgb[i * 3 + c] - b.rgb[i * 3 + c]);
      sum += off;
      largest = Math.max(largest, off);
    }
    if (largest > far) {
      farPixels++;
    }
  }
  return { mean: sum / (a.width * a.height * 3), farShare: farPixels / (a.width * a.height) };
}

// The share of pixels brighter than a threshold in any channel.
export function litShare(picture, threshold = 40) {
  let lit = 0;
  for (let i = 0; i < picture.width * picture.height; i++) {
    const [r, g, b] = picture.rgb.subarray(i * 3, i * 3 + 3);
    if (Math.max(r, g, b) > threshold) {
      lit++;
    }
  }
  return lit / (picture.width * picture.height);
}
