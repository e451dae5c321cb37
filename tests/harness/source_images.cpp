// libvips before Xlib, whose macros clash with it.
#include <vips/vips8>

#include "source_images.h"

#include <cmath>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

#include "marked_images.h"
#include "process.h"

#ifndef GLOBEPACK_PATH
#error "GLOBEPACK_PATH must name the built data tool"
#endif

// Draws synthetic RGB pictures, saves pictures as JPEG, runs the globepack tool and filters its
// error text. The picture builders start from one all-black image, so the grid and the strip set
// only their white pixels. libvips is started by the first save.
static Image blank(int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgb.assign(size_t(width) * size_t(height) * 3, 0);
  return image;
}

Image markedSourceMap(int width) {
  // The stored marked map is south row first; a source image is north row first.
  StoredImage stored = markedMap(width);
  Image image = blank(width, width / 2);
  for (int row = 0; row < image.height; row++) {
    // With width 8 the image has 4 rows, and row 0 copies stored row 3.
    const uint8_t *from = &stored.body[size_t(image.height - 1 - row) * width * 3];
    uint8_t *to = &image.rgb[size_t(row) * width * 3];
    for (int x = 0; x < width; x++) {
      to[3 * x] = from[3 * x + 2]; // blue, green, red to red, green, blue
      to[3 * x + 1] = from[3 * x + 1];
      to[3 * x + 2] = from[3 * x];
    }
  }
  return image;
}

Image gridSourceMap(int width, int degrees, int thickness) {
  Image image = blank(width, width / 2);
  // Pixels per step; it serves both axes because the height, half the width, spans 180 degrees.
  double spacing = width * degrees / 360.0;
  auto onLine = [&](int pixel) {
    // Measured at pixel centres, so lines straddle each multiple: with spacing 30 and thickness 2,
    // pixels 29 and 30 (offsets 29.5 and 0.5) are white.
    double offset = std::fmod(pixel + 0.5, spacing);
    return offset < thickness / 2.0 || offset > spacing - thickness / 2.0;
  };
  for (int y = 0; y < image.height; y++) {
    for (int x = 0; x < width; x++) {
      if (onLine(x) || onLine(y)) {
        uint8_t *p = &image.rgb[(size_t(y) * width + x) * 3];
        p[0] = p[1] = p[2] = 255;
      }
    }
  }
  return image;
}

Image markedSourceStrip(int width, int height) {
  Image image = blank(width, height);
  // Only the top left quarter turns white, so a flip or mirroring shows.
  for (int y = 0; y < height / 2; y++) {
    for (int x = 0; x < width / 2; x++) {
      uint8_t *p = &image.rgb[(size_t(y) * width + x) * 3];
      p[0] = p[1] = p[2] = 255;
    }
  }
  return image;
}

std::string globepackPath() {
  return GLOBEPACK_PATH;
}

int runGlobepack(const std::vector<std::string> &args, std::string *output, std::string *errors) {
  std::vector<std::string> argv = {globepackPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  int status = runCommand(argv, output, ".", errors);
  // A death by signal stays distinct from ordinary small exit codes: signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string withoutStageLines(const std::string &errors) {
  static const std::regex STAGE_LINE(
      "globepack: \\[[0-9]+/[0-9]+\\] [^\n]*: done, [0-9]+\\.[0-9] s");
  std::string kept;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    if (!std::regex_match(line, STAGE_LINE)) {
      // getline reaches the end only on an unterminated last line, so no newline is added that the
      // input lacked.
      kept += line + (lines.eof() ? "" : "\n");
    }
  }
  return kept;
}

void saveJpeg(const Image &image, const std::string &path) {
  // Runs once per process; a failed start is remembered, and every later call throws too.
  static bool started = VIPS_INIT("globeview-tests") == 0;
  if (!started) {
    throw std::runtime_error("libvips cannot start");
  }
  // libvips reads the pixels in place, so image must outlive picture.
  vips::VImage picture =
      vips::VImage::new_from_memory(const_cast<uint8_t *>(image.rgb.data()), image.rgb.size(),
                                    image.width, image.height, 3, VIPS_FORMAT_UCHAR);
  picture.jpegsave(path.c_str(), vips::VImage::option()->set("Q", 90));
}
