// The loader's read-and-convert path (header, colour map, pixel block, byte
// reordering, expansion) against a bare fread of the same bytes into a fresh
// buffer, for each kind at 2048 x 1024 and 8192 x 4096; and the whole
// loadImage against the floor of its unavoidable work, a bare fread of the
// block plus gluBuild2DMipmaps of it, in a real GL context.
//
//   bench_loader [--quick]            the table
//   bench_loader --once KIND W H      one read-and-convert, counted by callgrind
//                                     (valgrind --tool=callgrind --instr-atstart=no)
#include <GL/gl.h>
#include <GL/glu.h>
#include <cstring>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include "bench_common.h"
#include "headless_gl.h"
#include "image_layout.h"
#include "teximage.h"

static std::string benchDir() {
  static std::string dir = makePrivateFolder("bench_loader");
  return dir;
}

static std::string fileFor(const std::string &kind, int width, int height) {
  std::string path = benchDir() + "/" + kind + "-" + std::to_string(width) + ".dat";
  if (access(path.c_str(), R_OK) != 0) {
    writeBenchImage(path, kind, width, height);
  }
  return path;
}

// The read-and-convert path: what loadImage does before it uploads.
static ImageRecord readAndConvert(FILE *stream) {
  ImageRecord record{};
  clearImage(&record);
  readImageHeader(stream, &record);
  if (record.imageType == IMAGE_TYPE_COLOR_MAPPED) {
    record.palette = readColorMap(record, stream);
  }
  record.pixels = readPixelData(record, stream);
  if (record.imageType == IMAGE_TYPE_COLOR_MAPPED) {
    expandColorMapped(&record);
  }
  return record;
}

// The floor: the same bytes into a fresh buffer, nothing done with them.
static void bareRead(FILE *stream, size_t bytes) {
  fseek(stream, IMAGE_HEADER_SIZE, SEEK_SET);
  uint8_t *block = static_cast<uint8_t *>(malloc(bytes));
  if (fread(block, 1, bytes, stream) != bytes) {
    abort();
  }
  asm volatile("" : : "r"(block) : "memory");
  free(block);
}

static size_t storedBytes(const std::string &path) {
  FILE *file = fopen(path.c_str(), "rb");
  fseek(file, 0, SEEK_END);
  size_t size = size_t(ftell(file)) - IMAGE_HEADER_SIZE;
  fclose(file);
  return size;
}

// Checks once that the path gives what the stored bytes say, before timing it.
static void checkRoundTrip(const std::string &path, const std::string &kind) {
  FILE *stream = fopen(path.c_str(), "rb");
  ImageRecord record = readAndConvert(stream);
  std::vector<uint8_t> stored(storedBytes(path));
  fseek(stream, IMAGE_HEADER_SIZE, SEEK_SET);
  if (fread(stored.data(), 1, stored.size(), stream) != stored.size()) {
    abort();
  }
  fclose(stream);
  bool good = record.pixels != nullptr;
  if (good && (kind == "rgb24" || kind == "rgba32")) {
    size_t step = kind == "rgb24" ? 3 : 4;
    for (size_t i = 0; i < stored.size() && good; i += step) {
      good = record.pixels[i] == stored[i + 2] && record.pixels[i + 2] == stored[i] &&
             record.pixels[i + 1] == stored[i + 1];
    }
  } else if (good && kind == "mapped8") {
    for (size_t i = 0; i + COLOR_MAP_BYTES < stored.size() && good; i++) {
      const uint8_t *entry = &stored[3 * stored[COLOR_MAP_BYTES + i]];
      good = record.pixels[3 * i] == entry[2] && record.pixels[3 * i + 2] == entry[0];
    }
  } else if (good) {
    good = memcmp(record.pixels, stored.data(), stored.size()) == 0;
  }
  releaseImage(&record);
  if (!good) {
    fprintf(stderr, "bench_loader: %s: the loader's pixels are wrong\n", path.c_str());
    exit(1);
  }
}

static void benchReadAndConvert(bool quick) {
  printHeader("loader: read and convert, against a bare fread (median ms)");
  for (auto [width, height] : {std::pair{2048, 1024}, std::pair{8192, 4096}}) {
    for (const char *kind : {"rgb24", "rgba32", "grey8", "mapped8"}) {
      std::string path = fileFor(kind, width, height);
      checkRoundTrip(path, kind);
      size_t bytes = storedBytes(path);
      int runs = quick ? 3 : width > 2048 ? 9 : 31;
      std::vector<double> ours, floor;
      FILE *stream = fopen(path.c_str(), "rb");
      for (int run = 0; run < runs; run++) { // alternated, so both meet the same noise
        double start = nowMs();
        bareRead(stream, bytes);
        floor.push_back(nowMs() - start);
        rewind(stream);
        start = nowMs();
        ImageRecord record = readAndConvert(stream);
        releaseImage(&record);
        ours.push_back(nowMs() - start);
        rewind(stream);
      }
      fclose(stream);
      printRow(std::string(kind) + " " + std::to_string(width) + " x " + std::to_string(height),
               median(ours), median(floor), "ms", "<= 1.15");
    }
  }
}

static void benchUpload(bool quick) {
  if (!makeSurfacelessContext()) {
    printf("\nupload: no GL context here, skipped\n");
    return;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  printHeader("upload: whole loadImage, against fread + gluBuild2DMipmaps (median ms)");
  GLuint texture;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  for (auto [width, height] : {std::pair{2048, 1024}, std::pair{8192, 4096}}) {
    for (const char *kind : {"rgb24", "grey8"}) {
      std::string path = fileFor(kind, width, height);
      size_t bytes = storedBytes(path);
      GLenum format = std::string(kind) == "rgb24" ? GL_RGB : GL_LUMINANCE;
      int runs = quick ? 2 : width > 2048 ? 3 : 11;
      std::vector<double> ours, floor;
      FILE *stream = fopen(path.c_str(), "rb");
      for (int run = 0; run < runs; run++) {
        double start = nowMs();
        fseek(stream, IMAGE_HEADER_SIZE, SEEK_SET);
        uint8_t *block = static_cast<uint8_t *>(malloc(bytes));
        if (fread(block, 1, bytes, stream) != bytes) {
          abort();
        }
        gluBuild2DMipmaps(GL_TEXTURE_2D, GLint(format), width, height, format, GL_UNSIGNED_BYTE,
                          block);
        glFinish();
        free(block);
        floor.push_back(nowMs() - start);
        rewind(stream);
        start = nowMs();
        ImageRecord record{};
        if (loadImage(stream, &record, IMG_RELEASE | IMG_GREY_LUMINANCE) != 1) {
          abort();
        }
        glFinish();
        ours.push_back(nowMs() - start);
        rewind(stream);
      }
      fclose(stream);
      printRow(std::string(kind) + " " + std::to_string(width) + " x " + std::to_string(height),
               median(ours), median(floor), "ms", "<= 1.05");
    }
  }
}

int main(int argc, char **argv) {
  if (argc == 5 && std::string(argv[1]) == "--once") {
    std::string path = fileFor(argv[2], atoi(argv[3]), atoi(argv[4]));
    FILE *stream = fopen(path.c_str(), "rb");
    size_t bytes = storedBytes(path);
    bareRead(stream, bytes); // once uncounted, so both counted runs find the same cache
    rewind(stream);
    CALLGRIND_START_INSTRUMENTATION;
    ImageRecord record = readAndConvert(stream);
    CALLGRIND_STOP_INSTRUMENTATION;
    releaseImage(&record);
    fclose(stream);
    return 0;
  }
  bool quick = argc == 2 && std::string(argv[1]) == "--quick";
  benchDir(); // made before the first figure, or the run stops here
  benchReadAndConvert(quick);
  benchUpload(quick);
  return 0;
}
