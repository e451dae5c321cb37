// The stored layout of one image in a data file: an 18-byte little-endian
// header, then (colour-mapped images only) the colour map, then the pixel
// block, with nothing between them; what the loader decides for a header
// (what it refuses with which line, how much it reads, what it uploads); and
// the one writer of the layout. The loader, the data tool, the tests, the
// fuzzers and the benchmarks take their knowledge of the layout from here and
// nowhere else. Nothing here needs a GL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Byte offset of each header field; the fields lie in this order.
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

// The header's fields, as the layout holds them; the loader's ImageRecord
// carries them with its buffers.
struct ImageHeader {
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
void encodeImageHeader(const ImageHeader &header, uint8_t bytes[IMAGE_HEADER_SIZE]);

// Reads a header from the first available bytes (at most 18). A field the
// bytes end inside keeps what header held, and a 2-byte field cut after its
// first byte takes only its low byte: what a stream that ends inside a header
// leaves in the loader's record.
void decodeImageHeader(const uint8_t *bytes, size_t available, ImageHeader *header);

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

// 1 for the one colour map the loader reads: 256 entries of 24 bits, 8-bit pixels.
int colorMapSupported(int colorMapLength, int colorMapEntrySize, int pixelDepth);

// The largest pixel block or expanded block the loader allocates, in bytes.
// GL takes sizes as 32-bit signed integers, so nothing larger can be handed over.
const int64_t MAX_IMAGE_BLOCK_BYTES = INT32_MAX;

// The bytes a pixel block of these dimensions takes, computed without
// overflow; -1 when a dimension is not positive or the block would exceed
// MAX_IMAGE_BLOCK_BYTES. The bytes per pixel are pixelDepth / 8, rounded down.
int64_t pixelBlockBytes(int width, int height, int pixelDepth);

// A pixel block is refused, unread, when it is larger than this and more than
// 16 times what is left of a stream of known size: a few header bytes must
// not make the viewer allocate, zero and upload gigabytes. A block merely cut
// short is read and its missing part zeroed.
const int64_t MIN_BLOCK_CHECKED_AGAINST_STREAM = 16 << 20;
int blockFarBeyondStream(int64_t blockBytes, int64_t bytesLeft);

// Load flags, as masks; only these bits of the low 16 have a meaning.
enum ImageLoadFlag {
  IMG_RELEASE = 1,        // free pixels and palette once the texture has its image
  IMG_GREY_ALPHA = 4,     // 8-bit greyscale becomes a GL_ALPHA texture
  IMG_GREY_LUMINANCE = 8, // 8-bit greyscale becomes GL_LUMINANCE; wins over IMG_GREY_ALPHA
  IMG_NO_MIPMAPS = 16     // stop building mipmaps, for this load and every later one
};

// The bit number of a flag, for testLoadFlag.
constexpr int loadFlagBit(ImageLoadFlag flag) {
  return __builtin_ctz(unsigned(flag));
}

// 1 when flags has the bit of value 2^bit; only bits 0 to 15 are looked at.
int testLoadFlag(int bit, unsigned flags);

// The data file's name: the viewer opens it in its working directory, and
// the loader's lines name it.
extern const char DATA_FILE_NAME[];

// The four images of a data file, in order, and the load flags the viewer
// gives each: base, overlay one, overlay two, strip.
const int DATA_FILE_IMAGES = 4;
extern const unsigned SLOT_LOAD_FLAGS[DATA_FILE_IMAGES];

// The loader's lines, printed as "<message> - " followed by DATA_FILE_NAME.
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

// What an accepted image becomes in GL.
enum ImageUpload {
  UPLOAD_NONE,        // refused
  UPLOAD_COLOR_INDEX, // the indices, with the colour map as the texture's colour table
  UPLOAD_RGB,         // true colour 24, or the indices expanded through the colour map
  UPLOAD_RGBA,
  UPLOAD_LUMINANCE,
  UPLOAD_ALPHA
};

// Everything the loader decides about an image, from its header alone.
struct ImageLoadPlan {
  const char *message = nullptr; // the error line's message, or null when it uploads
  int64_t colorMapBytes = 0;     // read after the header
  int64_t pixelBytes = 0;        // read after the colour map
  int expand = 0;                // 1: the indices are expanded to RGB before the upload
  ImageUpload upload = UPLOAD_NONE;
};

// The loader's decisions for header under the load flags. bytesLeft is what
// the stream holds after the header, or -1 when that cannot be known;
// palettedTextures says whether the GL takes colour-indexed textures.
// Running out of memory is the one failure the plan cannot foresee.
ImageLoadPlan planImageLoad(const ImageHeader &header, unsigned flags, int64_t bytesLeft,
                            int palettedTextures);

// ---- Writing the layout ----

using Bytes = std::vector<uint8_t>;

// One image to store: its header and the bytes after it, as stored (ID bytes,
// colour map, pixels). The fields are free, so broken images are made as
// easily as good ones.
struct StoredImage : ImageHeader {
  Bytes body;

  Bytes encode() const; // the header's 18 bytes, then the body
};

// Pixels are given as stored: blue, green, red (alpha) for true colour,
// south row first for a map.
StoredImage trueColorImage(int width, int height, int depth, Bytes pixels);
StoredImage greyImage(int width, int height, Bytes levels, int depth = 8);
// colorMap: 256 blue, green, red triples (768 bytes); indices one byte a pixel.
StoredImage colorMappedImage(int width, int height, Bytes colorMap, const Bytes &indices);

// The bytes of a data file: the images one after another.
Bytes joinImages(const std::vector<StoredImage> &images);
