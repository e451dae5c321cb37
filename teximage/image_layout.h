// The stored layout of one image in a data file: an 18-byte little-endian
// header, then (colour-mapped images only) the colour map, then the pixel
// block, with nothing between them. The loader and the data tool both read
// their knowledge of the layout from here and nowhere else.
#pragma once

#include <cstdint>

// Byte offset of each header field; the loader reads them in this order.
enum ImageHeaderOffset {
  HEADER_ID_LENGTH = 0,            // 1 byte; must be 0, no ID bytes are skipped
  HEADER_COLOR_MAP_TYPE = 1,       // 1 byte; ignored
  HEADER_IMAGE_TYPE = 2,           // 1 byte; an ImageType
  HEADER_COLOR_MAP_START = 3,      // 2 bytes; ignored
  HEADER_COLOR_MAP_LENGTH = 5,     // 2 bytes, signed
  HEADER_COLOR_MAP_ENTRY_SIZE = 7, // 1 byte, bits per entry
  HEADER_X_ORIGIN = 8,             // 2 bytes; ignored
  HEADER_Y_ORIGIN = 10,            // 2 bytes; ignored
  HEADER_WIDTH = 12,               // 2 bytes, signed
  HEADER_HEIGHT = 14,              // 2 bytes, signed
  HEADER_PIXEL_DEPTH = 16,         // 1 byte, bits per pixel
  HEADER_DESCRIPTOR = 17,          // 1 byte; ignored, rows are never flipped
  IMAGE_HEADER_SIZE = 18
};

enum ImageType {
  IMAGE_TYPE_COLOR_MAPPED = 1, // 8-bit indices into a 256-entry, 24-bit colour map
  IMAGE_TYPE_TRUE_COLOR = 2,   // 24-bit blue, green, red or 32-bit blue, green, red, alpha
  IMAGE_TYPE_GREYSCALE = 3     // 8-bit
};

// The only colour map the loader reads: 256 entries of blue, green, red.
const int COLOR_MAP_ENTRIES = 256;
const int COLOR_MAP_ENTRY_BITS = 24;
const int COLOR_MAP_BYTES = COLOR_MAP_ENTRIES * COLOR_MAP_ENTRY_BITS / 8;
const int COLOR_MAPPED_PIXEL_BITS = 8;

// The largest pixel block or expanded block the loader allocates, in bytes.
// GL takes sizes as 32-bit signed integers, so nothing larger can be handed over.
const int64_t MAX_IMAGE_BLOCK_BYTES = INT32_MAX;

// The bytes a pixel block of these dimensions takes, computed without
// overflow; -1 when a dimension is not positive or the block would exceed
// MAX_IMAGE_BLOCK_BYTES. The bytes per pixel are pixelDepth / 8, rounded down.
int64_t pixelBlockBytes(int width, int height, int pixelDepth);
