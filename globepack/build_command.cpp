#include "build_command.h"

#include <cmath>
#include <fstream>
#include <future>
#include <iostream>
#include <malloc.h>
#include <optional>
#include <set>
#include <sys/resource.h>

#include "base_map.h"
#include "caption.h"
#include "data_file.h"
#include "grid.h"
#include "image_source.h"
#include "option_values.h"
#include "overlay_map.h"
#include "progress.h"
#include "strip.h"
#include "sun_position.h"
#include "tool_error.h"

const char BUILD_USAGE[] =
    "usage: globepack build -o FILE --base IMAGE [--night IMAGE] [--sun-at TIME]\n"
    "                       [--overlay-one IMAGE [--overlay-one-levels LEVELS]]\n"
    "                       [--overlay-two IMAGE [--overlay-two-levels LEVELS] | --grid DEGREES]\n"
    "                       [--strip IMAGE | --caption TEXT] [options]\n"
    "\n"
    "Writes a data file for globeview from ordinary images (JPEG, PNG, TIFF, WebP, SVG, ...).\n"
    "Maps are equirectangular, north up, longitude -180 at the left edge, 2:1 (others are\n"
    "stretched, with a warning).\n"
    "\n"
    "  -o FILE               the data file to write (globeview reads \"vantor.dat\"); a link\n"
    "                        is written through, an existing file keeps its mode\n"
    "  --base IMAGE          the globe's map\n"
    "  --sun-at TIME         light the base for the sun at TIME, UTC as\n"
    "                        2026-12-21T12:00:00Z, or now: day where the sun is up, night\n"
    "                        (the day map at a third) where it is down, twilight between\n"
    "  --night IMAGE         with --sun-at: city lights shown on the night side\n"
    "  --overlay-one IMAGE   a map added on top with \"m\" (luminance), e.g. city lights\n"
    "  --overlay-one-levels LEVELS\n"
    "                        auto (the brightest lights to white, the dim ones lifted),\n"
    "                        none (as stored, the default) or a gain above 0 (2.5)\n"
    "  --overlay-two IMAGE   a map added on top with \"k\" (luminance)\n"
    "  --overlay-two-levels LEVELS   the same for overlay two\n"
    "  --grid DEGREES        overlay two as a latitude and longitude grid, a line every\n"
    "                        DEGREES (a divisor of 90: 5, 7.5, 10, 15, 30, ...)\n"
    "  --strip IMAGE         the picture in the strip under the globe (luminance)\n"
    "  --caption TEXT        the strip as a line of text, taken literally\n"
    "  --base-format FORMAT  rgb (24-bit, the default), rgba (32-bit) or indexed (256 colours)\n"
    "  --max-width N         the widest image stored, a power of two (default 4096)\n"
    "  --max-input-pixels N  refuse an input image that declares more pixels than N\n"
    "                        (default 3732480000, an 86400 x 43200 map), before it is\n"
    "                        decoded; vector images (SVG, PDF) are drawn at the stored size\n"
    "  --no-align            store overlays as given: the viewer turns each overlay\n"
    "                        sphere its own way, so by default they are resampled\n"
    "                        to lie over the base on screen\n"
    "\n"
    "A slot left out gets a black image, which adds nothing.\n"
    "\n"
    "example:\n"
    "  globepack build -o vantor.dat --base earth.jpg --night night.jpg \\\n"
    "      --sun-at 2026-12-21T12:00:00Z --overlay-one night.jpg --overlay-one-levels auto \\\n"
    "      --grid 15 --caption \"The Earth at the solstice\"\n";

// What `build` was asked for.
struct BuildOptions {
  std::string output, base, night, overlayOne, overlayTwo, strip, caption;
  double gridDegrees = 0;
  bool sunGiven = false;
  time_t sunAt = 0;
  OverlayLevels overlayOneLevels, overlayTwoLevels;
  BaseFormat baseFormat = BaseFormat::Automatic;
  ImagingOptions imaging;
};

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
  int width = parseWholeNumber(option, value);
  if (width < 16 || width > 16384 || (width & (width - 1)) != 0) {
    throw ToolError{option + " " + value, "must be a power of two from 16 to 16384"};
  }
  return width;
}

static long long parseMaxInputPixels(const std::string &option, const std::string &value) {
  double pixels = parseNumber(option, value);
  if (pixels < 1 || pixels > 1e15 || pixels != std::floor(pixels)) {
    throw ToolError{option + " " + value, "must be a whole number of pixels from 1 up"};
  }
  return (long long)pixels;
}

static OverlayLevels parseLevels(const std::string &option, const std::string &value) {
  OverlayLevels levels;
  if (value == "auto") {
    levels.mode = LevelsMode::Automatic;
  } else if (value == "none") {
    levels.mode = LevelsMode::None;
  } else {
    levels.mode = LevelsMode::Gain;
    levels.gain = parseNumber(option, value);
    if (levels.gain <= 0) {
      throw ToolError{option + " " + value, "the gain must be above 0 (or auto, or none)"};
    }
  }
  return levels;
}

static time_t parseSunTime(const std::string &option, const std::string &value) {
  time_t utc = 0;
  if (!parseUtcTime(value, &utc)) {
    throw ToolError{option + " " + value, "not a time: give UTC as YYYY-MM-DDTHH:MM[:SS]Z, or now"};
  }
  return utc;
}

using Setter = void (*)(BuildOptions &options, const std::string &option, const std::string &value);

// Every option build knows: its name, whether a value follows it, and what it sets.
struct BuildOption {
  const char *name;
  bool takesValue;
  Setter apply;
};

static const BuildOption BUILD_OPTIONS[] = {
    {"-o", true, [](BuildOptions &o, const std::string &, const std::string &v) { o.output = v; }},
    {"--base", true,
     [](BuildOptions &o, const std::string &, const std::string &v) { o.base = v; }},
    {"--night", true,
     [](BuildOptions &o, const std::string &, const std::string &v) { o.night = v; }},
    {"--sun-at", true,
     [](BuildOptions &o, const std::string &option, const std::string &v) {
       o.sunAt = parseSunTime(option, v);
       o.sunGiven = true;
     }},
    {"--overlay-one", true,
     [](BuildOptions &o, const std::string &, const std::string &v) { o.overlayOne = v; }},
    {"--overlay-one-levels", true,
     [](BuildOptions &o, const std::string &option, const std::string &v) {
       o.overlayOneLevels = parseLevels(option, v);
     }},
    {"--overlay-two", true,
     [](BuildOptions &o, const std::string &, const std::string &v) { o.overlayTwo = v; }},
    {"--overlay-two-levels", true,
     [](BuildOptions &o, const std::string &option, const std::string &v) {
       o.overlayTwoLevels = parseLevels(option, v);
     }},
    {"--grid", true,
     [](BuildOptions &o, const std::string &option, const std::string &v) {
       o.gridDegrees = parseNumber(option, v);
       checkGridSpacing(option, v, o.gridDegrees);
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
    {"--max-input-pixels", true,
     [](BuildOptions &o, const std::string &option, const std::string &v) {
       o.imaging.maxInputPixels = parseMaxInputPixels(option, v);
     }},
    {"--no-align", false,
     [](BuildOptions &o, const std::string &, const std::string &) {
       o.imaging.alignOverlays = false;
     }},
};

static BuildOptions parseBuildOptions(const std::vector<std::string> &args) {
  BuildOptions options;
  std::set<std::string> given;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string &option = args[i];
    if (option.empty() || option[0] != '-') {
      throw ToolError{option.empty() ? "\"\"" : option,
                      "unexpected argument (options start with -)"};
    }
    const BuildOption *known = nullptr;
    for (const BuildOption &candidate : BUILD_OPTIONS) {
      if (option == candidate.name) {
        known = &candidate;
      }
    }
    if (known == nullptr) {
      throw ToolError{option, "unknown option (globepack build --help lists them)"};
    }
    if (!given.insert(option).second) {
      throw ToolError{option, "given twice"};
    }
    std::string value;
    if (known->takesValue) {
      if (i + 1 == args.size()) {
        throw ToolError{option, "needs a value"};
      }
      value = args[++i];
      if (value.empty()) {
        throw ToolError{option, "the value is empty"};
      }
    }
    known->apply(options, option, value);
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
  if (!options.night.empty() && !options.sunGiven) {
    throw ToolError{"--night", "needs --sun-at TIME: the night map shows where the sun is down"};
  }
  if (given.count("--overlay-one-levels") && options.overlayOne.empty()) {
    throw ToolError{"--overlay-one-levels", "needs --overlay-one IMAGE"};
  }
  if (given.count("--overlay-two-levels") && options.overlayTwo.empty()) {
    throw ToolError{"--overlay-two-levels", "needs --overlay-two IMAGE"};
  }
  return options;
}

bool asksForHelp(const std::vector<std::string> &args) {
  for (size_t i = 0; i < args.size(); i++) {
    if (args[i] == "--help" || args[i] == "-h") {
      return true;
    }
    for (const BuildOption &option : BUILD_OPTIONS) {
      if (args[i] == option.name && option.takesValue) {
        i++; // a value that happens to read "--help" is a value
        break;
      }
    }
  }
  return false;
}

// The inputs of a build, each opened once and its header checked.
struct BuildInputs {
  OpenedImage base;
  std::optional<OpenedImage> night, overlayOne, overlayTwo, strip;
  std::vector<std::string> paths;
};

static BuildInputs openInputs(const BuildOptions &options) {
  long long limit = options.imaging.maxInputPixels;
  BuildInputs inputs{openImage(options.base, limit), {}, {}, {}, {}, {options.base}};
  for (auto [path, opened] : {std::pair{&options.night, &inputs.night},
                              {&options.overlayOne, &inputs.overlayOne},
                              {&options.overlayTwo, &inputs.overlayTwo},
                              {&options.strip, &inputs.strip}}) {
    if (!path->empty()) {
      *opened = openImage(*path, limit);
      inputs.paths.push_back(*path);
    }
  }
  return inputs;
}

// Bytes the system can still give this process: what Linux counts as
// available, or nothing to spare under an address-space limit, where each
// reading thread's stack and malloc arena count in full.
static long long memoryToSpare() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return 0;
  }
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long long kilobytes = 0;
  while (meminfo >> key >> kilobytes) {
    if (key == "MemAvailable:") {
      return kilobytes * 1024;
    }
    meminfo.ignore(1 << 10, '\n');
  }
  return 0;
}

// What reading one map to width x height (bands of 8 bits) takes at its
// peak: the stored map a few times over (decoded, converted, levelled or
// turned) and libvips' buffers of the rows in flight, a few hundred
// decoded rows for each of its threads.
static long long readingCost(const OpenedImage &map, int width, int height, int bands) {
  long long stored = (long long)width * height * bands;
  long long decodedRow = std::min<long long>(map.width, 2LL * width) * 4;
  return 4 * stored + decodedRow * 256 * vips_concurrency_get();
}

// The four stored images, the maps read side by side (std::launch::async)
// or one after the other as each is needed (std::launch::deferred).
static std::vector<StoredImage> storedImages(const BuildOptions &options, const BuildInputs &inputs,
                                             int baseWidth, std::launch reading,
                                             Progress &progress) {
  const ImagingOptions &imaging = options.imaging;
  long long limit = imaging.maxInputPixels;
  auto baseMap = std::async(
      reading, [&] { return readBaseMap(inputs.base, options.baseFormat, baseWidth, limit); });
  auto nightLights = std::async(reading, [&] {
    return inputs.night ? readNightLights(*inputs.night, baseWidth, limit) : Bytes();
  });
  auto overlayOne = std::async(reading, [&] {
    return inputs.overlayOne
               ? packOverlayMap(*inputs.overlayOne, 1, options.overlayOneLevels, imaging)
               : neutralImage();
  });
  auto overlayTwo = std::async(reading, [&] {
    if (options.gridDegrees != 0) {
      return packGrid(options.gridDegrees, 2, imaging);
    }
    return inputs.overlayTwo
               ? packOverlayMap(*inputs.overlayTwo, 2, options.overlayTwoLevels, imaging)
               : neutralImage();
  });
  auto strip = std::async(reading, [&] {
    if (!options.caption.empty()) {
      return packCaption(options.caption, imaging);
    }
    return inputs.strip ? packStripImage(*inputs.strip, imaging) : neutralImage();
  });
  // Read one after the other, each map's decoding buffers go back to the
  // system before the next map takes its room. (Side by side there is room;
  // and malloc_trim while other threads allocate upsets AddressSanitizer.)
  auto settled = [&](auto result) {
    if (reading == std::launch::deferred) {
      malloc_trim(0);
    }
    return result;
  };
  progress.current = 0;
  progress.step("base map");
  std::vector<StoredImage> images;
  {
    vips::VImage map = settled(baseMap.get());
    DayAndNight sun;
    sun.enabled = options.sunGiven;
    sun.sunAt = options.sunAt;
    sun.nightLights = settled(nightLights.get());
    images.push_back(packBaseMap(std::move(map), options.baseFormat, sun, options.base));
  }
  if (inputs.overlayOne) {
    progress.step("overlay one");
  }
  images.push_back(settled(overlayOne.get()));
  if (options.gridDegrees != 0 || inputs.overlayTwo) {
    progress.step(options.gridDegrees != 0 ? "grid" : "overlay two");
  }
  images.push_back(settled(overlayTwo.get()));
  if (!options.caption.empty() || inputs.strip) {
    progress.step(options.caption.empty() ? "strip" : "caption");
  }
  images.push_back(settled(strip.get()));
  return images;
}

int runBuild(const std::vector<std::string> &args) {
  BuildOptions options = parseBuildOptions(args);
  BuildInputs inputs = openInputs(options);
  OutputTarget target = resolveOutput(options.output, inputs.paths);
  const ImagingOptions &imaging = options.imaging;
  int baseWidth = powerOfTwoNear(inputs.base.width, imaging.maxWidth);
  int bands = options.baseFormat == BaseFormat::TrueColor32 ? 4 : 3;
  warnUnlessTwoToOne(inputs.base, baseWidth);
  long long cost = readingCost(inputs.base, baseWidth, baseWidth / 2, bands);
  if (inputs.night) {
    warnUnlessTwoToOne(*inputs.night, baseWidth);
    cost += readingCost(*inputs.night, baseWidth, baseWidth / 2, 3);
  }
  for (const std::optional<OpenedImage> &overlay : {inputs.overlayOne, inputs.overlayTwo}) {
    if (overlay) {
      int width = powerOfTwoNear(overlay->width, imaging.maxWidth);
      warnUnlessTwoToOne(*overlay, width);
      cost += readingCost(*overlay, width, width / 2, 3);
    }
  }
  Progress progress(2 + !options.overlayOne.empty() + !options.overlayTwo.empty() +
                    (options.gridDegrees != 0) +
                    (!options.strip.empty() || !options.caption.empty()));
  // The maps are read side by side when there is room for all of them at
  // once. Side by side, they share libvips' threads: decoding, not
  // resampling, sets the pace, and each thread has its buffers.
  std::vector<StoredImage> images;
  if (inputs.paths.size() > 1 && cost < memoryToSpare() / 2) {
    int concurrency = vips_concurrency_get();
    vips_concurrency_set(std::max(2, concurrency / int(inputs.paths.size())));
    try {
      images = storedImages(options, inputs, baseWidth, std::launch::async, progress);
      if (vips_error_buffer()[0] != '\0') {
        images.clear(); // a failure libvips lost on the way
      }
    } catch (const ToolError &) {
      // libvips keeps one error buffer for all the maps read at once: read
      // one after the other, they say whose failure it was, in its words.
    } catch (const std::bad_alloc &) {
      // One after the other, they need less room at once.
    }
    vips_error_clear();
    vips_concurrency_set(concurrency);
  }
  if (images.empty()) {
    images = storedImages(options, inputs, baseWidth, std::launch::deferred, progress);
  }
  progress.step("writing " + options.output);
  std::string failure = writeDataFile(target, images);
  progress.done();
  if (!failure.empty()) {
    throw ToolError{options.output, failure};
  }
  return 0;
}
