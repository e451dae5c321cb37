/*
 * Turns image headers to and from their 18 stored bytes, decides from a header what gets read,
 * refused or uploaded, and builds encoded images. A decoded header goes to planImageLoad, which
 * weighs it against the size rules, the load flags and what the stream has left. In the other
 * direction, the builders fill a StoredImage, which encode and joinImages lay out through one
 * shared append step. No call leaves state for the next.
 */
#include "image_layout.h"

#include <algorithm>

// A depth below 8 gives 0 bytes rather than -1, so planImageLoad has to refuse it by depth later.
// A 32767 by 32767 image takes 1073676289 bytes at 8 bits and is accepted, while 24 bits needs
// 3221028867 and returns -1.
int64_t pixelBlockBytes(int width, int height, int pixelDepth) {
  if (width <= 0 || height <= 0) {
    return -1;
  }
  // Both factors are at most 32767 and the depth at most 255, so the product fits in 64 bits.
  int64_t bytes = int64_t(width) * height * (pixelDepth / 8);
  return bytes <= MAX_IMAGE_BLOCK_BYTES ? bytes : -1;
}

const char DATA_FILE_NAME[] = "vantor.dat";

// No slot asks for alpha or stops mipmaps: the default minification filter needs the chain.
const unsigned SLOT_LOAD_FLAGS[DATA_FILE_IMAGES] = {
    IMG_RELEASE,                      // base
    IMG_RELEASE | IMG_GREY_LUMINANCE, // overlay one
    IMG_RELEASE | IMG_GREY_LUMINANCE, // overlay two
    IMG_RELEASE | IMG_GREY_LUMINANCE, // strip
};

const char IMAGE_ERROR_TOO_DEEP[] = "Image is too deep";
const char IMAGE_ERROR_GREY_MODE[] = "Unspecified greyscale mode ";
const char IMAGE_ERROR_UNKNOWN_TYPE[] = "Unable to determine image type";
const char IMAGE_ERROR_NOT_POSITIVE[] = "Image width or height is not positive";
const char IMAGE_ERROR_TOO_LARGE[] = "Image is too large";
const char IMAGE_ERROR_OUT_OF_MEMORY[] = "Out of memory for image";
const char IMAGE_ERROR_MAPPED_DEPTH[] = "Colour-mapped image is not 8 bits per pixel";
const char IMAGE_ERROR_COLOR_MAP[] = "Colour map is not 256 entries of 24 bits";
const char IMAGE_ERROR_GREY_DEPTH[] = "Greyscale image is not 8 bits per pixel";
const char IMAGE_ERROR_BEYOND_STREAM[] = "Image is far larger than the rest of the file";

// An unknown length (-1) refuses nothing. A 64 MiB block is refused with less than 4 MiB left and
// let through with exactly 4 MiB. Dividing the block, rather than multiplying bytesLeft, cannot
// overflow.
int blockFarBeyondStream(int64_t blockBytes, int64_t bytesLeft) {
  return bytesLeft >= 0 && blockBytes > MIN_BLOCK_CHECKED_AGAINST_STREAM &&
         blockBytes / 16 > bytesLeft;
}

// Shifts put the low byte first whatever the host's byte order: 300 (0x012C) is stored as 2C 01.
static void putWord(uint8_t *bytes, int offset, uint16_t value) {
  bytes[offset] = uint8_t(value & 0xFF);
  bytes[offset + 1] = uint8_t(value >> 8);
}

void encodeImageHeader(const ImageHeader &header, uint8_t bytes[IMAGE_HEADER_SIZE]) {
  bytes[HEADER_ID_LENGTH] = header.idLength;
  bytes[HEADER_COLOR_MAP_TYPE] = header.colorMapType;
  bytes[HEADER_IMAGE_TYPE] = header.imageType;
  putWord(bytes, HEADER_COLOR_MAP_START, header.colorMapStart);
  // The cast keeps a negative field's bits: -1 is stored as FF FF and decodes to -1 again.
  putWord(bytes, HEADER_COLOR_MAP_LENGTH, uint16_t(header.colorMapLength));
  bytes[HEADER_COLOR_MAP_ENTRY_SIZE] = header.colorMapEntrySize;
  putWord(bytes, HEADER_X_ORIGIN, header.xOrigin);
  putWord(bytes, HEADER_Y_ORIGIN, header.yOrigin);
  putWord(bytes, HEADER_WIDTH, uint16_t(header.width));
  putWord(bytes, HEADER_HEIGHT, uint16_t(header.height));
  bytes[HEADER_PIXEL_DEPTH] = header.pixelDepth;
  bytes[HEADER_DESCRIPTOR] = header.descriptor;
}

static void getByte(const uint8_t *bytes, size_t available, int offset, uint8_t *field) {
  if (size_t(offset) < available) {
    *field = bytes[offset];
  }
}

// Starts from the field's old value and replaces each byte only if it arrived. A width holding
// 0x0100 that receives just the low byte 0x40 becomes 0x0140, or 320. The template serves the
// signed and the unsigned 16-bit fields alike.
template <typename Word>
static void getWord(const uint8_t *bytes, size_t available, int offset, Word *field) {
  uint16_t value = uint16_t(*field);
  if (size_t(offset) < available) {
    value = uint16_t((value & 0xFF00u) | bytes[offset]);
  }
  if (size_t(offset) + 1 < available) {
    value = uint16_t((value & 0x00FFu) | unsigned(bytes[offset + 1]) << 8);
  }
  *field = Word(value);
}

void decodeImageHeader(const uint8_t *bytes, size_t available, ImageHeader *header) {
  getByte(bytes, available, HEADER_ID_LENGTH, &header->idLength);
  getByte(bytes, available, HEADER_COLOR_MAP_TYPE, &header->colorMapType);
  getByte(bytes, available, HEADER_IMAGE_TYPE, &header->imageType);
  getWord(bytes, available, HEADER_COLOR_MAP_START, &header->colorMapStart);
  getWord(bytes, available, HEADER_COLOR_MAP_LENGTH, &header->colorMapLength);
  getByte(bytes, available, HEADER_COLOR_MAP_ENTRY_SIZE, &header->colorMapEntrySize);
  getWord(bytes, available, HEADER_X_ORIGIN, &header->xOrigin);
  getWord(bytes, available, HEADER_Y_ORIGIN, &header->yOrigin);
  getWord(bytes, available, HEADER_WIDTH, &header->width);
  getWord(bytes, available, HEADER_HEIGHT, &header->height);
  getByte(bytes, available, HEADER_PIXEL_DEPTH, &header->pixelDepth);
  getByte(bytes, available, HEADER_DESCRIPTOR, &header->descriptor);
}

int colorMapSupported(int colorMapLength, int colorMapEntrySize, int pixelDepth) {
  return colorMapLength == COLOR_MAP_ENTRIES && colorMapEntrySize == COLOR_MAP_ENTRY_BITS &&
         pixelDepth == COLOR_MAPPED_PIXEL_BITS;
}

// The order of the refusals is the order in which the loader meets them as
// it reads: the type after the header; the colour map is read if usable; the
// size before the pixel block; the depth and the flags after it.
ImageLoadPlan planImageLoad(const ImageHeader &header, unsigned flags, int64_t bytesLeft,
                            int palettedTextures) {
  ImageLoadPlan plan;
  int type = header.imageType;
  if (type != IMAGE_TYPE_COLOR_MAPPED && type != IMAGE_TYPE_TRUE_COLOR &&
      type != IMAGE_TYPE_GREYSCALE) {
    plan.message = IMAGE_ERROR_UNKNOWN_TYPE;
    return plan;
  }
  bool mapped = type == IMAGE_TYPE_COLOR_MAPPED;
  bool mapUsable = mapped && colorMapSupported(header.colorMapLength, header.colorMapEntrySize,
                                               header.pixelDepth);
  // Stays set through the refusals below, so the loader still reads a usable map before reporting
  // the error.
  plan.colorMapBytes = mapUsable ? COLOR_MAP_BYTES : 0;
  if (header.width <= 0 || header.height <= 0) {
    plan.message = IMAGE_ERROR_NOT_POSITIVE;
    return plan;
  }
  int64_t block = pixelBlockBytes(header.width, header.height, header.pixelDepth);
  if (block < 0) {
    plan.message = IMAGE_ERROR_TOO_LARGE;
    return plan;
  }
  // Clamped at 0 because a negative value would mean an unknown length and switch the check off:
  // 500 bytes left with a 768-byte map would give -268.
  int64_t leftForPixels = bytesLeft < 0 ? -1 : std::max<int64_t>(0, bytesLeft - plan.colorMapBytes);
  if (blockFarBeyondStream(block, leftForPixels)) {
    plan.message = IMAGE_ERROR_BEYOND_STREAM;
    return plan;
  }
  // Refusals above leave this 0 and no pixels are read; those below come with the block already
  // counted, so the loader reads it before reporting them.
  plan.pixelBytes = block;
  if (mapped) {
    if (header.pixelDepth != COLOR_MAPPED_PIXEL_BITS) {
      plan.message = IMAGE_ERROR_MAPPED_DEPTH;
    } else if (!mapUsable) {
      plan.message = IMAGE_ERROR_COLOR_MAP;
    } else if (palettedTextures) {
      // Indices go up unexpanded, so the 24-bit limit below does not apply: 30000 by 30000 is 900
      // million index bytes, which fit, but 2.7 billion expanded.
      plan.upload = UPLOAD_COLOR_INDEX;
    } else if (pixelBlockBytes(header.width, header.height, 24) < 0) {
      plan.message = IMAGE_ERROR_OUT_OF_MEMORY; // the expansion cannot be allocated
    } else {
      plan.expand = 1;
      plan.upload = UPLOAD_RGB;
    }
  } else if (type == IMAGE_TYPE_TRUE_COLOR) {
    if (header.pixelDepth == 24) {
      plan.upload = UPLOAD_RGB;
    } else if (header.pixelDepth == 32) {
      plan.upload = UPLOAD_RGBA;
    } else {
      plan.message = IMAGE_ERROR_TOO_DEEP;
    }
  } else if (header.pixelDepth != 8) {
    plan.message = IMAGE_ERROR_GREY_DEPTH;
  } else if (testLoadFlag(loadFlagBit(IMG_GREY_LUMINANCE), flags)) {
    plan.upload = UPLOAD_LUMINANCE;
  } else if (testLoadFlag(loadFlagBit(IMG_GREY_ALPHA), flags)) {
    plan.upload = UPLOAD_ALPHA;
  } else {
    plan.message = IMAGE_ERROR_GREY_MODE;
  }
  return plan;
}

int testLoadFlag(int bit, unsigned flags) {
  // Bounds the shift, which is undefined for a negative count or one as large as the word's width.
  // Flags 9 tested with bit 3 give 9 & 8, hence 1.
  if (bit < 0 || bit >= 16) {
    return 0;
  }
  return (flags & 0xFFFFu & (1u << bit)) != 0;
}

// Appends the image's 18 header bytes and its body.
static void appendEncoded(const StoredImage &image, Bytes &bytes) {
  // Grows first and takes the address afterwards, since resize may move the buffer.
  bytes.resize(bytes.size() + IMAGE_HEADER_SIZE);
  encodeImageHeader(image, bytes.data() + bytes.size() - IMAGE_HEADER_SIZE);
  bytes.insert(bytes.end(), image.body.begin(), image.body.end());
}

Bytes StoredImage::encode() const {
  Bytes bytes;
  appendEncoded(*this, bytes);
  return bytes;
}

// Narrows without checking: a width of 40000 is stored as -25536. The colour map fields keep their
// zeros, and the two builders below start from this image and change what differs.
StoredImage trueColorImage(int width, int height, int depth, Bytes pixels) {
  StoredImage image;
  image.imageType = IMAGE_TYPE_TRUE_COLOR;
  image.width = int16_t(width);
  image.height = int16_t(height);
  image.pixelDepth = uint8_t(depth);
  image.body = std::move(pixels);
  return image;
}

StoredImage greyImage(int width, int height, Bytes levels, int depth) {
  StoredImage image = trueColorImage(width, height, depth, std::move(levels));
  image.imageType = IMAGE_TYPE_GREYSCALE;
  return image;
}

StoredImage colorMappedImage(int width, int height, Bytes colorMap, const Bytes &indices) {
  StoredImage image = trueColorImage(width, height, COLOR_MAPPED_PIXEL_BITS, std::move(colorMap));
  image.imageType = IMAGE_TYPE_COLOR_MAPPED;
  image.colorMapType = 1;
  image.colorMapLength = COLOR_MAP_ENTRIES;
  image.colorMapEntrySize = COLOR_MAP_ENTRY_BITS;
  // The map opens the body and the indices follow it, so a 2 by 2 image has 768 + 4 bytes.
  image.body.insert(image.body.end(), indices.begin(), indices.end());
  return image;
}

Bytes joinImages(const std::vector<StoredImage> &images) {
  // Sized once: growing by doubling would hold a huge map two or three times over.
  size_t total = 0;
  for (const StoredImage &image : images) {
    total += IMAGE_HEADER_SIZE + image.body.size();
  }
  Bytes bytes;
  // Enough for every append below, so bytes already joined are not copied to a larger buffer
  // midway.
  bytes.reserve(total);
  for (const StoredImage &image : images) {
    appendEncoded(image, bytes);
  }
  return bytes;
}
