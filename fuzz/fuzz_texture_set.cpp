// Fuzzes the texture-set path exactly as the viewer takes it: four loadImage
// calls with the slots' flags on one stream, in a real GL context. Each load
// is also held against the load plan worked out from its header alone (what
// `globepack list` reports): a disagreement is a crash.
//
//   fuzz_texture_set CORPUS -rss_limit_mb=2048 -timeout=30   (libFuzzer)
//   fuzz_texture_set FILE...                                  (replay, without libFuzzer)
#include <GL/gl.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "headless_gl.h"
#include "image_layout.h"
#include "teximage.h"

static GLuint textures[4];

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!makeSurfacelessContext()) {
    fprintf(stderr, "fuzz_texture_set: no surfaceless GL context\n");
    exit(1);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glGenTextures(4, textures);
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // fmemopen does not take an empty buffer; an empty file reads the same.
  FILE *stream =
      size > 0 ? fmemopen(const_cast<uint8_t *>(data), size, "rb") : fopen("/dev/null", "rb");
  check(stream != nullptr, "cannot open the input as a stream");
  palettedTexturesAvailable = 1;
  buildMipmaps = 1;
  ImageRecord records[4] = {};
  for (int slot = 0; slot < 4; slot++) {
    long start = ftell(stream);
    size_t available = size - size_t(start);
    StoredHeader header;
    decodeStoredHeader(data + start, available, &header);
    int64_t left = int64_t(available) - IMAGE_HEADER_SIZE;
    ImageLoadPlan plan = planImageLoad(header, SLOT_LOAD_FLAGS[slot], left < 0 ? 0 : left);
    glBindTexture(GL_TEXTURE_2D, textures[slot]);
    int result = loadImage(stream, &records[slot], SLOT_LOAD_FLAGS[slot]);
    check(result == (plan.message == nullptr), "the loader and the plan disagree on the result");
    int64_t consumed = IMAGE_HEADER_SIZE + plan.colorMapBytes + plan.pixelBytes;
    int64_t expected = start + (consumed < int64_t(available) ? consumed : int64_t(available));
    check(ftell(stream) == expected, "the loader and the plan disagree on the bytes read");
    check(records[slot].pixels == nullptr && records[slot].palette == nullptr,
          "a buffer outlived its load");
  }
  fclose(stream);
  return 0;
}
