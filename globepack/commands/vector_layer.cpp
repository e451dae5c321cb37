/*
 * Reads the text of the vector drawing options and paints the shapes into an overlay or the base
 * map. The checks and vectorOptionsOf share the same parsers, which answer bad text with a
 * negative size or an empty list; vectorOptionsOf does not test for these, so the checks have to
 * come first. Both painting functions get one coverage byte a texel from coverOfShapes and use it
 * as the burn value's share: an overlay has a level added, the base is mixed towards a colour.
 */
#include "vector_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "data_file.h"
#include "tool_error.h"

// A size on the globe: degrees ("0.3"), or pixels at the middle of the
// viewer's starting view ("2px"). Negative when it reads as neither.
static double degreesOf(const std::string &text) {
  // A bare "px" is too short to count as pixels; it is then parsed as a number and refused.
  bool pixels = text.size() > 2 && text.compare(text.size() - 2, 2, "px") == 0;
  std::string number = pixels ? text.substr(0, text.size() - 2) : text;
  char *end = nullptr;
  double value = number.empty() ? -1 : strtod(number.c_str(), &end);
  // end stays null when the number is empty, as strtod is not called then. Otherwise it must have
  // reached the end of the text, so "2x" is refused. strtod would skip a leading space and accept
  // "inf", hence the other two tests.
  if (end == nullptr || *end != '\0' || !std::isfinite(value) || number[0] == ' ') {
    return -1;
  }
  return pixels ? value / pixelsPerDegreeAtStart() : value;
}

// Beyond this a line or disc is an area, and would be drawn as one.
static const double MOST_SIZE_DEGREES = 10;

std::string vectorSizeProblem(const OptionValue &value) {
  double degrees = degreesOf(value.text);
  char reason[160];
  snprintf(reason, sizeof reason,
           "must be a size above 0 and up to %g degrees, in degrees (0.3) or in pixels at the "
           "starting view (2px)",
           MOST_SIZE_DEGREES);
  // Zero parses well but would draw nothing, so the lower bound is exclusive; the parser's -1
  // fails the same test.
  return degrees > 0 && degrees <= MOST_SIZE_DEGREES ? "" : reason;
}

// The burn value's numbers: one level, or red, green and blue, 0 to 255.
static std::vector<int> burnNumbers(const std::string &text) {
  std::vector<int> numbers;
  size_t at = 0;
  // The test is <= so that a trailing comma is noticed: in "1,2," the last round starts at the
  // text's end, finds an empty part and refuses the whole. Empty text is refused the same way.
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    char *end = nullptr;
    // At most three characters reach strtol, so it cannot overflow; "0255" is refused for its
    // length.
    long number = part.empty() || part.size() > 3 ? -1 : strtol(part.c_str(), &end, 10);
    if (end == nullptr || *end != '\0' || number < 0 || number > 255 || part[0] == '+' ||
        part[0] == ' ') {
      return {};
    }
    numbers.push_back(int(number));
    if (comma == std::string::npos) {
      break;
    }
    at = comma + 1;
  }
  return numbers;
}

// Any word but the two named here means overlay one, so a misspelt slot is not noticed at this
// point.
static VectorSlot slotOf(const std::string &into) {
  return into == "base"          ? VectorSlot::Base
         : into == "overlay-two" ? VectorSlot::OverlayTwo
                                 : VectorSlot::OverlayOne;
}

// How many numbers are right depends on the slot, so this check needs both options. Text that does
// not parse gives no numbers and fails either count.
std::string burnProblem(const OptionValue &value, const std::string &into) {
  std::vector<int> numbers = burnNumbers(value.text);
  if (slotOf(into) == VectorSlot::Base) {
    return numbers.size() == 3 ? ""
                               : "the base takes a colour: red, green and blue from 0 to 255 "
                                 "(255,200,0)";
  }
  return numbers.size() == 1 ? "" : "an overlay takes one level from 0 to 255 (255)";
}

// Below this no letter can be read; above it a label is a headline.
static const int LEAST_LABEL_PIXELS = 6, MOST_LABEL_PIXELS = 96;

std::string labelSizeProblem(const OptionValue &value) {
  int size = int(value.numbers[0]);
  return size >= LEAST_LABEL_PIXELS && size <= MOST_LABEL_PIXELS
             ? ""
             : "must be from " + std::to_string(LEAST_LABEL_PIXELS) + " to " +
                   std::to_string(MOST_LABEL_PIXELS) + " pixels";
}

std::string maxVerticesProblem(const OptionValue &value) {
  double vertices = value.numbers[0];
  // The upper bound keeps the later conversion to long long exact, and NaN fails the first
  // comparison.
  bool whole = vertices >= 1 && vertices <= 1e12 && vertices == std::floor(vertices);
  return whole ? "" : "must be a whole number of vertices from 1 up";
}

VectorOptions vectorOptionsOf(const VectorArguments &given) {
  VectorOptions options;
  if (given.path.empty()) {
    return options; // no vector file: nothing drawn
  }
  options.slot = slotOf(given.into);
  options.request.path = given.path;
  options.request.layer = given.layer;
  options.request.where = given.where;
  options.request.maxVertices = (long long)given.maxVertices;
  options.style.lineWidth = degreesOf(given.lineWidth);
  options.style.pointDiameter = degreesOf(given.pointSize);
  options.style.greatCircles = given.greatCircles;
  options.style.fillAreas = given.fill;
  options.request.labelField = given.label;
  // Without a label field the size is 0, whatever labelSize says.
  options.style.labelPixels = given.label.empty() ? 0 : given.labelSize;
  options.style.labelsApart = given.labelsApart;
  std::vector<int> burn = burnNumbers(given.burn);
  // An overlay's single level fills only burn[0], the one entry overlayWithShapes reads.
  for (size_t i = 0; i < burn.size() && i < 3; i++) {
    options.burn[i] = burn[i];
  }
  return options;
}

StoredImage overlayWithShapes(const StoredImage &under, const VectorShapes &shapes,
                              const VectorOptions &options, int layer,
                              const ImagingOptions &imaging) {
  // An overlay of the neutral image's size counts as none: a new one is made at the greatest width
  // allowed. Any other keeps its size and levels, and its body must hold width times width / 2
  // bytes.
  bool empty = under.width == neutralImage().width && under.height == neutralImage().height;
  int width = empty ? imaging.maxWidth : under.width, height = width / 2;
  Bytes cover = coverOfShapes(shapes, options.style, imaging.alignOverlays ? layer : 0, width);
  Bytes levels = empty ? Bytes(cover.size()) : under.body;
  // The cover is north row first; stored, the overlay goes south row first.
  for (int row = 0; row < height; row++) {
    const uint8_t *from = &cover[size_t(row) * width];
    uint8_t *to = &levels[size_t(height - 1 - row) * width];
    for (int column = 0; column < width; column++) {
      // Levels add up and stop at 255, as a plain cast would wrap round. Cover 128 with burn 200
      // adds 100: a level of 100 becomes 200, and one of 180 stays at 255.
      to[column] =
          uint8_t(std::min(255L, to[column] + std::lround(from[column] * options.burn[0] / 255.0)));
    }
  }
  return greyImage(width, height, std::move(levels));
}

vips::VImage paintShapesOnBase(const vips::VImage &map, const VectorShapes &shapes,
                               const VectorOptions &options) {
  int width = map.width(), height = map.height(), bands = map.bands();
  Bytes cover = coverOfShapes(shapes, options.style, 0, width);
  Bytes pixels = pixelsOf(map, options.request.path);
  // Cover and map are matched texel for texel with no flip of rows, unlike the overlay. The map
  // needs at least three bands; a fourth is left as it was.
  for (size_t texel = 0; texel < cover.size(); texel++) {
    double share = cover[texel] / 255.0;
    for (int band = 0; band < 3; band++) {
      uint8_t &value = pixels[texel * size_t(bands) + size_t(band)];
      // With cover 51 the share is 0.2, so a value of 100 burnt with 200 becomes 120. The result
      // lies between the old value and the burn value, so it fits a byte.
      value = uint8_t(std::lround(value + share * (options.burn[band] - value)));
    }
  }
  return imageOf(pixels, width, height, bands);
}
