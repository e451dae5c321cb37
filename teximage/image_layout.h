// The stored layout of one image in a data file: an 18-byte little-endian
// header, then (colour-mapped images only) the colour map, then the pixel
// block, with nothing between them; and what the loader makes of a header
// (its flags, its lines, its plan). The loader, the data tool, the tests and
// the fuzzers take their knowledge of the layout from here and nowhere else.
// Nothing here needs a GL.
#pragma once

#include <cstddef>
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

// Load flags; only these bits of the low 16 have a meaning.
enum ImageLoadFlag {
  IMG_RELEASE = 1,        // free pixels and palette once the texture has its image
  IMG_GREY_ALPHA = 4,     // 8-bit greyscale becomes a GL_ALPHA texture
  IMG_GREY_LUMINANCE = 8, // 8-bit greyscale becomes GL_LUMINANCE; wins over IMG_GREY_ALPHA
  IMG_NO_MIPMAPS = 16     // stop building mipmaps, for this load and every later one
};

// The four images of a data file, in order, and the load flags the viewer
// gives each: base, overlay one, overlay two, strip.
const int DATA_FILE_IMAGES = 4;
extern const unsigned SLOT_LOAD_FLAGS[DATA_FILE_IMAGES];

// The header fields of one stored image, as the layout holds them.
struct StoredHeader {
  uint8_t idLength = 0;
  uint8_t colorMapType = 0;
  uint8_t imageType = 0;
  uint16_t colorMapStart = 0;
  int16_t colorMapLength = 0;
  uint8_t colorMapEntrySize = 0;
  uint16_t xOrigin = 0;
  uint16_t yOrigin = 0;
  int16_t width = 0;
  int16_t height = 0;
  uint8_t pixelDepth = 0;
  uint8_t descriptor = 0;
};

// Writes the 18 header bytes.
void encodeStoredHeader(const StoredHeader &header, uint8_t bytes[IMAGE_HEADER_SIZE]);

// Reads a header from the first available bytes (at most 18) into header.
// Like the loader, a field the bytes end inside keeps what header held, and a
// 2-byte field cut after its first byte takes only its low byte.
void decodeStoredHeader(const uint8_t *bytes, size_t available, StoredHeader *header);

// The loader's lines, printed as "<message> - vantor.dat".
extern const char IMAGE_ERROR_TOO_DEEP[];
extern const char IMAGE_ERROR_GREY_MODE[];
extern const char IMAGE_ERROR_UNKNOWN_TYPE[];
extern const char IMAGE_ERROR_NOT_POSITIVE[];
extern const char IMAGE_ERROR_TOO_LARGE[];
extern const char IMAGE_ERROR_OUT_OF_MEMORY[];
extern const char IMAGE_ERROR_MAPPED_DEPTH[];
extern const char IMAGE_ERROR_COLOR_MAP[];
extern const char IMAGE_ERROR_GREY_DEPTH[];
extern const char IMAGE_ERROR_BEYOND_STREAM[];

// 1 for the one colour map the loader reads: 256 entries of 24 bits, 8-bit pixels.
int colorMapSupported(int colorMapLength, int colorMapEntrySize, int pixelDepth);

// What the loader does with an image, worked out from its header alone.
struct ImageLoadPlan {
  const char *message;   // the error line's message, or null when it uploads
  int64_t colorMapBytes; // read after the header
  int64_t pixelBytes;    // read after the colour map
};

// The loader's decisions for header under the load flags, on a GL without
// paletted textures and with memory to spare. bytesLeft is what the stream
// holds after the header, or -1 when that cannot be known.
ImageLoadPlan planImageLoad(const StoredHeader &header, unsigned flags, int64_t bytesLeft);

// A pixel block is refused, unread, when it is larger than this and more than
// 16 times what is left of a stream of known size: a few header bytes must
// not make the viewer allocate, zero and upload gigabytes. A block merely cut
// short is read and its missing part zeroed.
const int64_t MIN_BLOCK_CHECKED_AGAINST_STREAM = 16 << 20;
int blockFarBeyondStream(int64_t blockBytes, int64_t bytesLeft);

// The bytes a pixel block of these dimensions takes, computed without
// overflow; -1 when a dimension is not positive or the block would exceed
// MAX_IMAGE_BLOCK_BYTES. The bytes per pixel are pixelDepth / 8, rounded down.
int64_t pixelBlockBytes(int width, int height, int pixelDepth);
