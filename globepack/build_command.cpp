#include "build_command.h"

#include <iostream>

#include "imaging.h"
#include "tool_error.h"

const char BUILD_USAGE[] =
    "usage: globepack build -o FILE --base IMAGE [--overlay-one IMAGE]\n"
    "                       [--overlay-two IMAGE | --grid DEGREES]\n"
    "                       [--strip IMAGE | --caption TEXT] [options]\n"
    "\n"
    "Writes a data file for globeview from ordinary images (JPEG, PNG, TIFF, WebP, ...).\n"
    "Maps are equirectangular, north up, longitude -180 at the left edge.\n"
    "\n"
    "  -o FILE               the data file to write (globeview reads \"vantor.dat\")\n"
    "  --base IMAGE          the globe's map\n"
    "  --overlay-one IMAGE   a map added on top with \"m\" (luminance), e.g. city lights\n"
    "  --overlay-two IMAGE   a map added on top with \"k\" (luminance)\n"
    "  --grid DEGREES        overlay two as a latitude and longitude grid (15, 30, ...)\n"
    "  --strip IMAGE         the picture in the strip under the globe (luminance)\n"
    "  --caption TEXT        the strip as a line of text\n"
    "  --base-format FORMAT  rgb (24-bit), rgba (32-bit) or indexed (256 colours);\n"
    "                        by default rgb, or rgba when the image has alpha\n"
    "  --max-width N         the widest image stored, a power of two (default 4096)\n"
    "  --no-align            store overlays as given: the viewer turns each overlay\n"
    "                        sphere its own way, so by default they are resampled\n"
    "                        to lie over the base on screen\n"
    "\n"
    "A slot left out gets a black image, which adds nothing.\n"
    "\n"
    "example:\n"
    "  globepack build -o vantor.dat --base earth.jpg --overlay-one night.jpg \\\n"
    "      --grid 30 --caption \"The Earth at night\"\n";

struct BuildOptions {
  std::string output, base, overlayOne, overlayTwo, strip, caption;
  int gridDegrees = 0;
  BaseFormat baseFormat = BaseFormat::Automatic;
  ImagingOptions imaging;
};

static int parseNumber(const std::string &option, const std::string &text) {
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (...) {
    used = 0;
  }
  if (used == 0 || used != text.size()) {
    throw ToolError{option + " " + text, "not a whole number"};
  }
  return value;
}

static BaseFormat parseBaseFormat(const std::string &option, const std::string &value) {
  if (value == "rgb") {
    return BaseFormat::TrueColor24;
  }
  if (value == "rgba") {
    return BaseFormat::TrueColor32;
  }
  if (value == "indexed") {
    return BaseFormat::ColorMapped;
  }
  throw ToolError{option + " " + value, "the format is rgb, rgba or indexed"};
}

static int parseMaxWidth(const std::string &option, const std::string &value) {
  int width = parseNumber(option, value);
  if (width < 16 || width > 16384 || (width & (width - 1)) != 0) {
    throw ToolError{option + " " + value, "must be a power of two from 16 to 16384"};
  }
  return width;
}

// Every option build knows: its name, whether a value follows it, and what it sets.
struct BuildOption {
  const char *name;
  bool takesValue;
  void (*apply)(BuildOptions &options, const std::string &option, const std::string &value);
};

static const BuildOption BUILD_OPTIONS[] = {
    {"-o", true, [](BuildOptions &o, const std::string &, const std::string &v) { o.output = v; }},
    {"--base", true,
     [](BuildOptions &o, const std::string &, const std::string &v) { o.base = v; }},
    {"--overlay-one", true,
     [](BuildOptions &o, const std::string &, const std::string &v) { o.overlayOne = v; }},
    {"--overlay-two", true,
     [](BuildOptions &o, const std::string &, const std::string &v) { o.overlayTwo = v; }},
    {"--grid", true,
     [](BuildOptions &o, const std::string &option, const std::string &v) {
       o.gridDegrees = parseNumber(option, v);
       checkGridSpacing(o.gridDegrees);
     }},
    {"--strip", true,
     [](BuildOptions &o, const std::string &, const std::string &v) { o.strip = v; }},
    {"--caption", true,
     [](BuildOptions &o, const std::string &, const std::string &v) { o.caption = v; }},
    {"--base-format", true,
     [](BuildOptions &o, const std::string &option, const std::string &v) {
       o.baseFormat = parseBaseFormat(option, v);
     }},
    {"--max-width", true,
     [](BuildOptions &o, const std::string &option, const std::string &v) {
       o.imaging.maxWidth = parseMaxWidth(option, v);
     }},
    {"--no-align", false,
     [](BuildOptions &o, const std::string &, const std::string &) {
       o.imaging.alignOverlays = false;
     }},
};

static BuildOptions parseBuildOptions(const std::vector<std::string> &args) {
  BuildOptions options;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string &option = args[i];
    if (option.empty() || option[0] != '-') {
      throw ToolError{option, "unexpected argument (options start with -)"};
    }
    const BuildOption *known = nullptr;
    for (const BuildOption &candidate : BUILD_OPTIONS) {
      if (option == candidate.name) {
        known = &candidate;
      }
    }
    if (known == nullptr) {
      throw ToolError{option, "unknown option"};
    }
    if (known->takesValue && i + 1 == args.size()) {
      throw ToolError{option, "needs a value"};
    }
    known->apply(options, option, known->takesValue ? args[++i] : std::string());
  }
  if (options.output.empty()) {
    throw ToolError{"build", "-o FILE is required"};
  }
  if (options.base.empty()) {
    throw ToolError{"build", "--base IMAGE is required"};
  }
  if (!options.overlayTwo.empty() && options.gridDegrees != 0) {
    throw ToolError{"--grid", "overlay two is either an image or a grid, not both"};
  }
  if (!options.strip.empty() && !options.caption.empty()) {
    throw ToolError{"--caption", "the strip is either an image or a caption, not both"};
  }
  return options;
}

int runBuild(const std::vector<std::string> &args) {
  BuildOptions options = parseBuildOptions(args);
  std::vector<StoredImage> images;
  images.push_back(packBaseMap(options.base, options.baseFormat, options.imaging));
  images.push_back(options.overlayOne.empty()
                       ? neutralImage()
                       : packOverlayMap(options.overlayOne, 1, options.imaging));
  if (options.gridDegrees != 0) {
    images.push_back(packGrid(options.gridDegrees, 2, options.imaging));
  } else {
    images.push_back(options.overlayTwo.empty()
                         ? neutralImage()
                         : packOverlayMap(options.overlayTwo, 2, options.imaging));
  }
  if (!options.caption.empty()) {
    images.push_back(packCaption(options.caption, options.imaging));
  } else {
    images.push_back(options.strip.empty() ? neutralImage()
                                           : packStripImage(options.strip, options.imaging));
  }
  std::string failure = writeDataFile(options.output, images);
  if (!failure.empty()) {
    throw ToolError{options.output, failure};
  }
  return 0;
}
