// The data file the page makes from a map picture the browser has decoded:
// the stored sizes, the grid and the stored layout are globepack's own, the
// base resampled here (picture_resample.h) where globepack has libvips.
// The page calls these through the module's exports; a result of 0 leaves
// the reason in makerProblem().
#include <emscripten/emscripten.h>
#include <string>

#include "data_file.h"
#include "data_file_report.h"
#include "grid.h"
#include "imaging_options.h"
#include "picture_resample.h"
#include "stored_size.h"

static std::string problem;
static Bytes madeDataFile;

// The base as globepack stores a picture: alpha flattened onto black,
// resampled to its stored size, rows south first, blue, green, red.
static StoredImage storedBase(const uint8_t *rgba, int width, int height) {
  Bytes rgb(size_t(width) * size_t(height) * 3);
  for (size_t pixel = 0; pixel < rgb.size() / 3; pixel++) {
    unsigned alpha = rgba[4 * pixel + 3];
    for (size_t c = 0; c < 3; c++) {
      rgb[3 * pixel + c] = uint8_t(rgba[4 * pixel + c] * alpha / 255);
    }
  }
  int storedWidth = powerOfTwoNear(width, DEFAULT_MAX_WIDTH), storedHeight = storedWidth / 2;
  if (storedWidth != width || storedHeight != height) {
    rgb = lanczosResampled(rgb.data(), width, height, storedWidth, storedHeight);
  }
  size_t rowBytes = size_t(storedWidth) * 3;
  Bytes stored(rgb.size());
  for (int row = 0; row < storedHeight; row++) {
    const uint8_t *from = &rgb[size_t(storedHeight - 1 - row) * rowBytes];
    uint8_t *to = &stored[size_t(row) * rowBytes];
    for (size_t at = 0; at < rowBytes; at += 3) {
      to[at] = from[at + 2];
      to[at + 1] = from[at + 1];
      to[at + 2] = from[at];
    }
  }
  return trueColorImage(storedWidth, storedHeight, 24, std::move(stored));
}

extern "C" {

// The width the base of a picture this wide is stored at.
EMSCRIPTEN_KEEPALIVE int storedMapWidth(int pictureWidth) {
  return powerOfTwoNear(pictureWidth, DEFAULT_MAX_WIDTH);
}

// 1 when degrees is a grid spacing globepack takes; else 0, and why.
EMSCRIPTEN_KEEPALIVE int gridSpacingHolds(double degrees) {
  problem = gridSpacingProblem(degrees, DEFAULT_MAX_WIDTH);
  return problem.empty();
}

// Makes the data file of the picture rgba (width x height, 8-bit red, green,
// blue, alpha, not premultiplied, rows top first) with, unless gridDegrees
// is 0, a grid as overlay two. 1 when it is made and the viewer reads it
// cleanly.
EMSCRIPTEN_KEEPALIVE int makeDataFile(const uint8_t *rgba, int width, int height,
                                      double gridDegrees) {
  madeDataFile = Bytes();
  if (gridDegrees != 0 && !gridSpacingHolds(gridDegrees)) {
    return 0;
  }
  ImagingOptions options;
  std::vector<StoredImage> images{
      storedBase(rgba, width, height), neutralImage(),
      gridDegrees != 0 ? packGrid(gridDegrees, 2, options) : neutralImage(), neutralImage()};
  madeDataFile = joinImages(images);
  problem = problemReading(madeDataFile);
  if (!problem.empty()) {
    madeDataFile = Bytes();
    return 0;
  }
  return 1;
}

EMSCRIPTEN_KEEPALIVE const uint8_t *madeDataFileBytes() {
  return madeDataFile.data();
}

EMSCRIPTEN_KEEPALIVE int madeDataFileSize() {
  return int(madeDataFile.size());
}

// Gives the made file's memory back once the page has its copy.
EMSCRIPTEN_KEEPALIVE void forgetMadeDataFile() {
  madeDataFile = Bytes();
}

EMSCRIPTEN_KEEPALIVE const char *makerProblem() {
  return problem.c_str();
}
}
