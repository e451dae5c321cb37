// Fuzzes the texture-set path exactly as the viewer takes it: four loadImage
// calls with the slots' flags on one stream, in a real GL context. Each load
// is held against what the stream and its header say, independently of how
// the loader decides: it reads the whole image or stops at one of the
// image's boundaries, a load that succeeds reads all of it and leaves GL a
// texture of the header's size and kind, a refused one leaves no texture
// image, and no buffer outlives its load.
//
//   fuzz_texture_set CORPUS -rss_limit_mb=2048 -timeout=30   (libFuzzer)
//   fuzz_texture_set FILE...                                  (replay, without libFuzzer)
#include <GL/gl.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "headless_gl.h"
#include "image_layout.h"
#include "teximage.h"

static GLint maxTextureSize = 0;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!makeSurfacelessContext()) {
    fprintf(stderr, "fuzz_texture_set: no surfaceless GL context\n");
    exit(1);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
  // The loader's lines are expected here by the thousand.
  if (freopen("/dev/null", "w", stdout) == nullptr) {
    exit(1);
  }
  return 0;
}

static void check(bool condition, const char *what) {
  if (!condition) {
    fprintf(stderr, "fuzz_texture_set: %s\n", what);
    abort();
  }
}

static GLint levelParameter(GLenum name) {
  GLint value = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
  return value;
}

static bool powerOfTwo(int n) {
  return n > 0 && (n & (n - 1)) == 0;
}

// GL's level 0 for a stored size: as stored when both sides are powers of two
// GL takes; otherwise GLU rescales for its mipmaps, each side to a power of
// two no larger than twice the side and GL's limit (and, where the whole is
// still too large for GL, halves both).
static bool sizeFits(int storedWidth, int storedHeight, int width, int height) {
  if (powerOfTwo(storedWidth) && powerOfTwo(storedHeight) && storedWidth <= maxTextureSize &&
      storedHeight <= maxTextureSize) {
    return width == storedWidth && height == storedHeight;
  }
  auto rescaled = [](int stored, int side) {
    return powerOfTwo(side) && side <= maxTextureSize && side <= 2 * stored;
  };
  return rescaled(storedWidth, width) && rescaled(storedHeight, height);
}

// The internal format a supported kind's texture has, for the slot's flags.
static GLint formatFor(const ImageHeader &header) {
  if (header.imageType == IMAGE_TYPE_GREYSCALE) {
    return GL_LUMINANCE; // every slot that takes greyscale asks for luminance
  }
  return header.pixelDepth == 32 ? GL_RGBA : GL_RGB; // colour maps are expanded to RGB
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // fmemopen does not take an empty buffer; an empty file reads the same.
  FILE *stream =
      size > 0 ? fmemopen(const_cast<uint8_t *>(data), size, "rb") : fopen("/dev/null", "rb");
  check(stream != nullptr, "cannot open the input as a stream");
  palettedTexturesAvailable = 1;
  buildMipmaps = 1;
  GLuint textures[DATA_FILE_IMAGES];
  glGenTextures(DATA_FILE_IMAGES, textures);
  ImageRecord records[DATA_FILE_IMAGES] = {};
  for (int slot = 0; slot < DATA_FILE_IMAGES; slot++) {
    int64_t start = ftell(stream), available = int64_t(size) - start;
    ImageHeader header = records[slot]; // a stream cut inside the header leaves these fields
    decodeImageHeader(data + start, size_t(available), &header);
    // The image's boundaries as the layout lays them out: header, colour map, pixel block.
    bool mapUsable =
        header.imageType == IMAGE_TYPE_COLOR_MAPPED &&
        colorMapSupported(header.colorMapLength, header.colorMapEntrySize, header.pixelDepth);
    int64_t afterMap = IMAGE_HEADER_SIZE + (mapUsable ? COLOR_MAP_BYTES : 0);
    int64_t block = pixelBlockBytes(header.width, header.height, header.pixelDepth);
    int64_t afterBlock = afterMap + std::max<int64_t>(block, 0);

    glBindTexture(GL_TEXTURE_2D, textures[slot]);
    int result = loadImage(stream, &records[slot], SLOT_LOAD_FLAGS[slot]);
    int64_t consumed = ftell(stream) - start;
    auto at = [&](int64_t boundary) { return consumed == std::min(boundary, available); };

    check(at(IMAGE_HEADER_SIZE) || at(afterMap) || at(afterBlock),
          "the loader stopped inside an image");
    check(records[slot].pixels == nullptr && records[slot].palette == nullptr,
          "a buffer outlived its load");
    if (result == 1) {
      check(at(afterBlock), "an accepted image was not read whole");
      check(block > 0, "an image without pixels was accepted");
      check(sizeFits(header.width, header.height, levelParameter(GL_TEXTURE_WIDTH),
                     levelParameter(GL_TEXTURE_HEIGHT)),
            "the texture's size is not the image's");
      check(levelParameter(GL_TEXTURE_INTERNAL_FORMAT) == formatFor(header),
            "the texture's format is not the image's kind");
    } else {
      check(result == 0, "a result other than 0 or 1");
      check(levelParameter(GL_TEXTURE_WIDTH) == 0, "a refused image left a texture image");
    }
  }
  glDeleteTextures(DATA_FILE_IMAGES, textures);
  fclose(stream);
  return 0;
}
