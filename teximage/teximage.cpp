#include "teximage.h"

#include <GL/glu.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "byte_order.h"
#include "image_layout.h"

int palettedTexturesAvailable = 1;
int buildMipmaps = 1;
PFNGLCOLORTABLEEXTPROC colorTableFunc = nullptr;
GlEntryPoint (*extensionEntryPointLookup)(const char *, const char *) = lookupExtensionEntryPoint;

void probePalettedTextures(void) {
  colorTableFunc = reinterpret_cast<PFNGLCOLORTABLEEXTPROC>(
      extensionEntryPointLookup("GL_EXT_paletted_texture", "glColorTableEXT"));
  if (colorTableFunc == nullptr) {
    palettedTexturesAvailable = 0;
  }
}

void clearImage(ImageRecord *record) {
  record->pixels = nullptr;
  record->palette = nullptr;
}

void readImageHeader(FILE *stream, ImageRecord *record) {
  uint8_t bytes[IMAGE_HEADER_SIZE];
  size_t got = fread(bytes, 1, sizeof bytes, stream);
  decodeImageHeader(bytes, got, record);
}

// Reads size bytes; whatever the stream no longer holds becomes 0, so no
// earlier heap contents can reach a texture.
static void readBlock(FILE *stream, uint8_t *block, size_t size) {
  size_t got = fread(block, 1, size, stream);
  if (got < size) {
    memset(block + got, 0, size - got);
  }
}

// Pixels are read a cache-sized piece at a time and reordered while the piece
// is still in the cache; each piece holds whole pixels.
static const size_t PIECE_BYTES = 192 * 1024;

// Reads size bytes as readBlock does, exchanging bytes 0 and 2 of every pixel.
static void readAndSwapBlock(FILE *stream, uint8_t *block, size_t size, size_t bytesPerPixel) {
  size_t wholePiece = PIECE_BYTES / bytesPerPixel * bytesPerPixel;
  for (size_t done = 0; done < size; done += wholePiece) {
    size_t piece = std::min(wholePiece, size - done);
    readBlock(stream, block + done, piece);
    swapRedAndBlue(block + done, piece, bytesPerPixel);
  }
}

uint8_t *readColorMap(ImageRecord header, FILE *stream) {
  if (!colorMapSupported(header.colorMapLength, header.colorMapEntrySize, header.pixelDepth)) {
    return nullptr;
  }
  int bytesPerEntry = header.colorMapEntrySize / header.pixelDepth;
  size_t size = size_t(header.colorMapLength) * bytesPerEntry;
  uint8_t *map = static_cast<uint8_t *>(malloc(size));
  if (map == nullptr) {
    return nullptr;
  }
  readAndSwapBlock(stream, map, size, 3);
  return map;
}

// GLU's rescaling of a size that is not a power of two reads up to one pixel
// past the end of the image it is given: every block handed to GL ends with
// this many zero bytes more (an empty block becomes a buffer all the same).
static const size_t SPARE_PIXEL_BYTES = 4;

static uint8_t *allocateBlock(size_t size) {
  uint8_t *block = static_cast<uint8_t *>(malloc(size + SPARE_PIXEL_BYTES));
  if (block != nullptr) {
    memset(block + size, 0, SPARE_PIXEL_BYTES);
  }
  return block;
}

uint8_t *readPixelData(ImageRecord header, FILE *stream) {
  int64_t size = pixelBlockBytes(header.width, header.height, header.pixelDepth);
  if (size < 0) {
    return nullptr;
  }
  uint8_t *pixels = allocateBlock(size_t(size));
  if (pixels == nullptr) {
    return nullptr;
  }
  size_t bytesPerPixel = header.pixelDepth / 8;
  if (bytesPerPixel >= 3) {
    readAndSwapBlock(stream, pixels, size_t(size), bytesPerPixel);
  } else {
    readBlock(stream, pixels, size_t(size)); // 1- and 2-byte pixels are left as read
  }
  return pixels;
}

int expandColorMapped(ImageRecord *record) {
  int64_t count = pixelBlockBytes(record->width, record->height, 8);
  int64_t size = pixelBlockBytes(record->width, record->height, 24);
  if (count < 0 || size < 0 || record->pixels == nullptr || record->palette == nullptr) {
    return 0;
  }
  // The spare bytes also let every pixel be written as a whole 4-byte word.
  uint8_t *expanded = allocateBlock(size_t(size));
  if (expanded == nullptr) {
    return 0;
  }
  uint32_t entries[COLOR_MAP_ENTRIES];
  for (int i = 0; i < COLOR_MAP_ENTRIES; i++) {
    entries[i] = 0;
    memcpy(&entries[i], record->palette + 3 * i, 3); // the word's bytes: red, green, blue, 0
  }
  const uint8_t *indices = record->pixels;
  uint8_t *out = expanded;
  int64_t i = 0;
  // Four pixels a round. The fourth byte each pixel's word writes is
  // overwritten by the next pixel, or lands in the spare bytes.
  for (; i + 4 <= count; i += 4, out += 12) {
    uint32_t colors[4] = {entries[indices[i]], entries[indices[i + 1]], entries[indices[i + 2]],
                          entries[indices[i + 3]]};
    memcpy(out, &colors[0], 4);
    memcpy(out + 3, &colors[1], 4);
    memcpy(out + 6, &colors[2], 4);
    memcpy(out + 9, &colors[3], 4);
  }
  for (; i < count; i++, out += 3) {
    memcpy(out, &entries[indices[i]], 4);
  }
  free(record->pixels);
  record->pixels = expanded;
  return 1;
}

void uploadImage(ImageRecord *record, GLenum format) {
  GLint internalFormat = GLint(format);
  if (format == GL_COLOR_INDEX) {
    colorTableFunc(GL_TEXTURE_2D, GL_RGB, record->colorMapLength, GL_RGB, GL_UNSIGNED_BYTE,
                   record->palette);
    internalFormat = GL_COLOR_INDEX8_EXT;
  }
  if (buildMipmaps) {
    gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, record->width, record->height, format,
                      GL_UNSIGNED_BYTE, record->pixels);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, record->width, record->height, 0, format,
                 GL_UNSIGNED_BYTE, record->pixels);
  }
}

void releaseImage(ImageRecord *record) {
  if (record->pixels != nullptr) {
    free(record->pixels);
    record->pixels = nullptr;
  }
  if (record->palette != nullptr) {
    free(record->palette);
    record->palette = nullptr;
  }
}

void reportImageError(const char *message, const char *fileName, ImageRecord *record) {
  printf("%s - %s\n", message, fileName);
  releaseImage(record);
}

// The loader is handed a stream, not a name, and always names the data file.
static int failLoad(const char *message, ImageRecord *record) {
  reportImageError(message, DATA_FILE_NAME, record);
  return 0;
}

// What the stream holds after its position, or -1 when it cannot tell (a pipe).
static int64_t bytesLeftIn(FILE *stream) {
  off_t here = ftello(stream);
  if (here < 0 || fseeko(stream, 0, SEEK_END) != 0) {
    return -1;
  }
  off_t end = ftello(stream);
  if (fseeko(stream, here, SEEK_SET) != 0) {
    return 0; // left at the end, the stream has nothing more to give
  }
  return end >= here ? int64_t(end - here) : -1;
}

static GLenum glFormatOf(ImageUpload upload) {
  switch (upload) {
  case UPLOAD_COLOR_INDEX:
    return GL_COLOR_INDEX;
  case UPLOAD_RGBA:
    return GL_RGBA;
  case UPLOAD_LUMINANCE:
    return GL_LUMINANCE;
  case UPLOAD_ALPHA:
    return GL_ALPHA;
  default:
    return GL_RGB;
  }
}

// Carries out the plan made from the header: the reads it asks for, its
// refusal or the expansion and the upload. Memory running out is reported
// where it happens.
int loadImage(FILE *stream, ImageRecord *record, unsigned flags) {
  probePalettedTextures();
  clearImage(record);
  readImageHeader(stream, record);
  if (testLoadFlag(loadFlagBit(IMG_NO_MIPMAPS), flags)) {
    buildMipmaps = 0;
  }
  ImageLoadPlan plan =
      planImageLoad(*record, flags, bytesLeftIn(stream), palettedTexturesAvailable);
  if (plan.colorMapBytes > 0) {
    record->palette = readColorMap(*record, stream);
    if (record->palette == nullptr) {
      return failLoad(IMAGE_ERROR_OUT_OF_MEMORY, record);
    }
  }
  // An unusable colour map is not read: the pixel block is read from where it lies.
  if (plan.pixelBytes > 0) {
    record->pixels = readPixelData(*record, stream);
    if (record->pixels == nullptr) {
      return failLoad(IMAGE_ERROR_OUT_OF_MEMORY, record);
    }
  }
  if (plan.message != nullptr) {
    return failLoad(plan.message, record);
  }
  if (plan.expand && !expandColorMapped(record)) {
    return failLoad(IMAGE_ERROR_OUT_OF_MEMORY, record);
  }
  uploadImage(record, glFormatOf(plan.upload));
  if (testLoadFlag(loadFlagBit(IMG_RELEASE), flags)) {
    releaseImage(record);
  }
  return 1;
}

void setTextureFilter(GLint filter, GLint envMode) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLfloat(envMode));
}
