#include "image_layout.h"

int64_t pixelBlockBytes(int width, int height, int pixelDepth) {
  if (width <= 0 || height <= 0) {
    return -1;
  }
  // Both factors are at most 32767 and the depth at most 255, so the product fits in 64 bits.
  int64_t bytes = int64_t(width) * height * (pixelDepth / 8);
  return bytes <= MAX_IMAGE_BLOCK_BYTES ? bytes : -1;
}
