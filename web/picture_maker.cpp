// The data file the page makes from a map picture the browser has decoded:
// the stored sizes, the grid, the sun's lighting, the night lights' levels
// and the stored layout are globepack's own, the maps resampled here
// (picture_resample.h) where globepack has libvips.
// The page calls these through the module's exports; a result of 0 leaves
// the reason in makerProblem().
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <emscripten/emscripten.h>
#include <string>

#include "data_file.h"
#include "data_file_report.h"
#include "grid.h"
#include "imaging_options.h"
#include "level_table.h"
#include "picture_resample.h"
#include "stored_size.h"
#include "sun_lighting.h"
#include "sun_position.h"

static std::string problem;
static Bytes madeDataFile;
static bool sunAsked = false; // the base lit for the sun at sunAt
static time_t sunAt = 0;

// A map picture as globepack reads one: alpha flattened onto black,
// resampled to width x width / 2, red, green, blue, north row first.
static Bytes mapPixels(const uint8_t *rgba, int pictureWidth, int pictureHeight, int width) {
  Bytes rgb(size_t(pictureWidth) * size_t(pictureHeight) * 3);
  for (size_t pixel = 0; pixel < rgb.size() / 3; pixel++) {
    unsigned alpha = rgba[4 * pixel + 3];
    for (size_t c = 0; c < 3; c++) {
      rgb[3 * pixel + c] = uint8_t(rgba[4 * pixel + c] * alpha / 255);
    }
  }
  if (pictureWidth != width || pictureHeight != width / 2) {
    rgb = lanczosResampled(rgb.data(), pictureWidth, pictureHeight, width, width / 2);
  }
  return rgb;
}

static double linearOf(uint8_t level) {
  double v = level / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The luminance libvips gives sRGB colour as black and white: a mix of the
// linear light (0.2 red, 0.7 green, 0.1 blue), in sRGB's curve again.
static uint8_t greyOf(const uint8_t *rgb) {
  double y = 0.2 * linearOf(rgb[0]) + 0.7 * linearOf(rgb[1]) + 0.1 * linearOf(rgb[2]);
  double v = y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1 / 2.4) - 0.055;
  return uint8_t(std::lround(std::min(255.0, std::max(0.0, 255 * v))));
}

// The night lights as globepack takes them: the map's pixels with their
// levels stretched as an overlay's are by auto, the gain judged on their
// luminance shrunk by a box mean.
static Bytes nightLights(const uint8_t *rgba, int pictureWidth, int pictureHeight, int width) {
  Bytes lights = mapPixels(rgba, pictureWidth, pictureHeight, width);
  int height = width / 2, factor = levelsJudgedShrink(width);
  int judgedWidth = width / factor, judgedHeight = height / factor;
  unsigned count = unsigned(factor * factor);
  Bytes judged(size_t(judgedWidth) * size_t(judgedHeight));
  for (int y = 0; y < judgedHeight; y++) {
    for (int x = 0; x < judgedWidth; x++) {
      unsigned sum = 0;
      for (int row = y * factor; row < (y + 1) * factor; row++) {
        for (int column = x * factor; column < (x + 1) * factor; column++) {
          sum += greyOf(&lights[(size_t(row) * size_t(width) + size_t(column)) * 3]);
        }
      }
      judged[size_t(y) * size_t(judgedWidth) + size_t(x)] = uint8_t((sum + count / 2) / count);
    }
  }
  OverlayLevels automatic;
  automatic.mode = LevelsMode::Automatic;
  applyLevels(lights, automatic, gainOfJudgedLevels(judged));
  return lights;
}

// The base as globepack stores a picture, lit for the sun when asked: rows
// south first, blue, green, red.
static StoredImage storedBase(const uint8_t *rgba, int width, int height, const uint8_t *night,
                              int nightWidth, int nightHeight) {
  int storedWidth = powerOfTwoNear(width, DEFAULT_MAX_WIDTH), storedHeight = storedWidth / 2;
  Bytes rgb = mapPixels(rgba, width, height, storedWidth);
  if (sunAsked) {
    Bytes lights = night ? nightLights(night, nightWidth, nightHeight, storedWidth) : Bytes();
    lightPixels(rgb.data(), 3, lights, storedWidth, storedHeight, sunAt);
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

// The moment the base is lit for, as globepack's --sun-at reads it
// ("" for none). 1 when it is one globepack takes and this build's clock
// holds; else 0, and why. With 32-bit seconds (this emscripten's time_t)
// only the years 1902 to 2037 can be counted: the year is held to them
// before its seconds are trusted, which would otherwise wrap around.
EMSCRIPTEN_KEEPALIVE int setSunTime(const char *text) {
  sunAsked = text[0] != '\0';
  if (!sunAsked) {
    return 1;
  }
  if (!parseUtcTime(text, &sunAt)) {
    problem = "not a time: give UTC as YYYY-MM-DDTHH:MM[:SS]Z, or now";
    return 0;
  }
  bool narrowClock = sizeof(time_t) < 8; // where sunPositionHolds' own bounds would wrap too
  int firstYear = narrowClock ? 1902 : SUN_FIRST_YEAR,
      lastYear = narrowClock ? 2037 : SUN_LAST_YEAR;
  int year = std::string(text) == "now" ? firstYear : std::atoi(text);
  if (year < firstYear || year > lastYear || (!narrowClock && !sunPositionHolds(sunAt))) {
    problem = "the page places the sun only for the years " + std::to_string(firstYear) + " to " +
              std::to_string(lastYear) + " (globepack build for " + std::to_string(SUN_FIRST_YEAR) +
              " to " + std::to_string(SUN_LAST_YEAR) + ")";
    return 0;
  }
  return 1;
}

// Makes the data file of the picture rgba (width x height, 8-bit red, green,
// blue, alpha, not premultiplied, rows top first) with, unless gridDegrees
// is 0, a grid as overlay two; lit for the sun when setSunTime asked, with
// the night lights night (nightWidth x nightHeight, as rgba) unless it is
// null. 1 when it is made and the viewer reads it cleanly.
EMSCRIPTEN_KEEPALIVE int makeDataFile(const uint8_t *rgba, int width, int height,
                                      const uint8_t *night, int nightWidth, int nightHeight,
                                      double gridDegrees) {
  madeDataFile = Bytes();
  if (gridDegrees != 0 && !gridSpacingHolds(gridDegrees)) {
    return 0;
  }
  ImagingOptions options;
  std::vector<StoredImage> images{
      storedBase(rgba, width, height, night, nightWidth, nightHeight), neutralImage(),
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
