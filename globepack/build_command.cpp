#include "build_command.h"

#include <cmath>
#include <fstream>
#include <future>
#include <iterator>
#include <malloc.h>
#include <optional>
#include <sys/resource.h>

#include "base_map.h"
#include "caption.h"
#include "data_file.h"
#include "geo_raster.h"
#include "grid.h"
#include "image_source.h"
#include "overlay_map.h"
#include "progress.h"
#include "strip.h"
#include "sun_position.h"
#include "tool_error.h"
#include "vector_layer.h"

static std::string maxWidthProblem(const OptionValue &value, const CommandLine &) {
  int width = int(value.numbers[0]);
  bool fits = width >= 16 && width <= 16384 && (width & (width - 1)) == 0;
  return fits ? "" : "must be a power of two from 16 to 16384";
}

static std::string gainProblem(const OptionValue &value, const CommandLine &) {
  return value.isNumber && value.numbers[0] <= 0 ? "the gain must be above 0 (or auto, or none)"
                                                 : "";
}

static std::string maxInputPixelsProblem(const OptionValue &value, const CommandLine &) {
  double pixels = value.numbers[0];
  bool whole = pixels >= 1 && pixels <= 1e15 && pixels == std::floor(pixels);
  return whole ? "" : "must be a whole number of pixels from 1 up";
}

static int maxWidthOf(const CommandLine &line) {
  return int(numberOf(line, "--max-width", ImagingOptions().maxWidth));
}

static std::string gridProblem(const OptionValue &value, const CommandLine &line) {
  return gridSpacingProblem(value.numbers[0], maxWidthOf(line));
}

static std::string captionProblem(const OptionValue &value, const CommandLine &line) {
  return captionTextProblem(value.text, maxWidthOf(line));
}

static std::string sunTimeProblem(const OptionValue &value, const CommandLine &) {
  return sunPositionHolds(value.time)
             ? ""
             : "the sun is placed only for the years " + std::to_string(SUN_FIRST_YEAR) + " to " +
                   std::to_string(SUN_LAST_YEAR) +
                   ", where leaving out Delta T (the Earth's slowing rotation) keeps it within a "
                   "tenth of a degree";
}

static std::string extentCheck(const OptionValue &value, const CommandLine &) {
  Extent extent;
  return extentProblem(value.text, &extent);
}

static const char LEVELS_WORDS[] = "auto none";

static const OptionRow BUILD_OPTIONS[] = {
    {"-o",
     ValueKind::Path,
     "FILE",
     "the data file to write (globeview reads \"vantor.dat\"; - for standard output); a link is "
     "written through, an existing file keeps its mode",
     nullptr,
     {OptionRule::Required}},
    {"--base", ValueKind::Path, "IMAGE", "the globe's map", nullptr, {OptionRule::Required}},
    {"--sun-at", ValueKind::Time, "TIME",
     "light the base for the sun at TIME, UTC as 2026-12-21T12:00:00Z, or now: day where the sun "
     "is up, night (the day map at a third) where it is down, twilight between; the years 1000 "
     "to 3000",
     sunTimeProblem},
    {"--night",
     ValueKind::Path,
     "IMAGE",
     "with --sun-at: city lights shown on the night side",
     nullptr,
     {OptionRule::Needs, "--sun-at", "the night map shows where the sun is down"}},
    {"--overlay-one", ValueKind::Path, "IMAGE",
     "a map added on top with \"m\" (luminance), e.g. city lights"},
    {"--overlay-one-levels",
     ValueKind::WordOrNumber,
     "LEVELS",
     "auto (the brightest lights to white, the dim ones lifted), none (as stored, the default) or "
     "a gain above 0 (2.5)",
     gainProblem,
     {OptionRule::Needs, "--overlay-one"},
     LEVELS_WORDS},
    {"--overlay-two", ValueKind::Path, "IMAGE", "a map added on top with \"k\" (luminance)"},
    {"--overlay-two-levels",
     ValueKind::WordOrNumber,
     "LEVELS",
     "the same for overlay two",
     gainProblem,
     {OptionRule::Needs, "--overlay-two"},
     LEVELS_WORDS},
    {"--grid",
     ValueKind::Number,
     "DEGREES",
     "overlay two as a latitude and longitude grid, a line every DEGREES (a divisor of 90: 5, "
     "7.5, 10, 15, 30, ...)",
     gridProblem,
     {OptionRule::Excludes, "--overlay-two", "overlay two is either an image or a grid, not both"}},
    {"--vector", ValueKind::Path, "FILE",
     "points, lines and areas of a vector file drawn on the globe: GeoJSON, KML, GPX, Shapefile, "
     "GeoPackage, FlatGeobuf, or CSV with longitude and latitude columns (lon, lat), in any "
     "coordinate system GDAL can turn into longitude and latitude"},
    {"--vector-into",
     ValueKind::Word,
     "SLOT",
     "overlay-one (the default) or overlay-two, as light added to what the overlay holds, or base, "
     "painted in the -burn colour",
     nullptr,
     {OptionRule::Needs, "--vector"},
     "overlay-one overlay-two base"},
    {"-l",
     ValueKind::Text,
     "LAYER",
     "the layer of the vector file to draw (by default all of them; a GPX file's tracks, routes "
     "and waypoints)",
     nullptr,
     {OptionRule::Needs, "--vector"}},
    {"-where",
     ValueKind::Text,
     "EXPRESSION",
     "only the features for which the attribute filter holds, in OGR's SQL: \"pop > 1e6\"",
     nullptr,
     {OptionRule::Needs, "--vector"}},
    {"-burn",
     ValueKind::Text,
     "VALUE",
     "what the shapes are drawn in: in an overlay a level from 0 to 255 (default 255), in the base "
     "a colour R,G,B (default 255,255,255)",
     burnProblem,
     {OptionRule::Needs, "--vector"}},
    {"--line-width",
     ValueKind::Text,
     "SIZE",
     "the width of lines and areas' outlines on the globe, in degrees (0.3) or in pixels at the "
     "viewer's starting view (2px, the default)",
     vectorSizeProblem,
     {OptionRule::Needs, "--vector"}},
    {"--point-size",
     ValueKind::Text,
     "SIZE",
     "the diameter of the disc drawn at each point, in degrees or pixels (6px, the default)",
     vectorSizeProblem,
     {OptionRule::Needs, "--vector"}},
    {"--great-circles",
     ValueKind::Switch,
     "",
     "segments drawn as great circles (routes, flights), not straight on the flat map",
     nullptr,
     {OptionRule::Needs, "--vector"}},
    {"--label",
     ValueKind::Text,
     "ATTRIBUTE",
     "each point labelled with its ATTRIBUTE (e.g. name), in DejaVu Sans, upright on the globe "
     "beside its disc",
     nullptr,
     {OptionRule::Needs, "--vector"}},
    {"--label-size",
     ValueKind::WholeNumber,
     "PX",
     "the labels' font size, pixels at the viewer's starting view (default 12)",
     labelSizeProblem,
     {OptionRule::Needs, "--label"}},
    {"--labels-apart",
     ValueKind::Switch,
     "",
     "a label that would overprint another goes west of its point, above or below it, or is left "
     "out (the first in the file come first)",
     nullptr,
     {OptionRule::Needs, "--label"}},
    {"--max-vertices",
     ValueKind::Number,
     "N",
     "refuse a vector file of more than N vertices, long segments counted in half-degree pieces "
     "(default 4000000)",
     maxVerticesProblem,
     {OptionRule::Needs, "--vector"}},
    {"--strip", ValueKind::Path, "IMAGE", "the picture in the strip under the globe (luminance)"},
    {"--caption",
     ValueKind::Text,
     "TEXT",
     "the strip as a line of text, taken literally: no line breaks or other control characters",
     captionProblem,
     {OptionRule::Excludes, "--strip", "the strip is either an image or a caption, not both"}},
    {"--base-format",
     ValueKind::Word,
     "FORMAT",
     "rgb (24-bit, the default), rgba (32-bit) or indexed (256 colours)",
     nullptr,
     {},
     "rgb rgba indexed"},
    {"--max-width", ValueKind::WholeNumber, "N",
     "the widest image stored, a power of two (default 4096)", maxWidthProblem},
    {"--max-input-pixels", ValueKind::Number, "N",
     "refuse an input image that declares more pixels than N (default 3732480000, an 86400 x "
     "43200 map), before it is decoded; vector images (SVG, PDF) are drawn at the stored size",
     maxInputPixelsProblem},
    {"--no-align", ValueKind::Switch, "",
     "store overlays as given: the viewer turns each overlay sphere its own way, so by default "
     "they are resampled to lie over the base on screen"},
    // Maps placed where they belong. A map with georeferencing GDAL reads
    // (GeoTIFF, JPEG 2000, netCDF, a picture with a world file, ...) is
    // warped onto its slot wherever it is given.
    {"--base-over",
     ValueKind::Path,
     "RASTER",
     "a regional map laid over the base where it has data (its no data values and transparency "
     "show the base): placed by its georeferencing, or by --base-over-extent",
     nullptr,
     {OptionRule::Needs, "--base", "the base is the map it lies over"}},
    {"--base-extent", ValueKind::Text, "W,S,E,N",
     "where the base lies, for a picture without georeferencing, in degrees of longitude and "
     "latitude as gdal_translate -a_ullr places one: 0,-90,360,90 for a map that runs 0 to 360",
     extentCheck},
    {"--base-over-extent",
     ValueKind::Text,
     "W,S,E,N",
     "the same for --base-over: -10,35,5,45 lays a picture of Spain where Spain is",
     extentCheck,
     {OptionRule::Needs, "--base-over"}},
    {"--overlay-one-extent",
     ValueKind::Text,
     "W,S,E,N",
     "the same for overlay one, black (adding nothing) outside it",
     extentCheck,
     {OptionRule::Needs, "--overlay-one"}},
    {"--overlay-two-extent",
     ValueKind::Text,
     "W,S,E,N",
     "the same for overlay two",
     extentCheck,
     {OptionRule::Needs, "--overlay-two"}},
};

// What `build` was asked for.
struct BuildOptions {
  std::string output, base, night, overlayOne, overlayTwo, strip, caption, baseOver;
  std::optional<Extent> baseExtent, baseOverExtent, overlayOneExtent, overlayTwoExtent;
  double gridDegrees = 0;
  bool sunGiven = false;
  time_t sunAt = 0;
  OverlayLevels overlayOneLevels, overlayTwoLevels;
  BaseFormat baseFormat = BaseFormat::Automatic;
  ImagingOptions imaging;
  VectorOptions vector;
};

static OverlayLevels levelsOf(const CommandLine &line, const char *option) {
  OverlayLevels levels;
  std::string text = textOf(line, option);
  if (text == "auto") {
    levels.mode = LevelsMode::Automatic;
  } else if (!text.empty() && text != "none") {
    levels.mode = LevelsMode::Gain;
    levels.gain = numberOf(line, option, 1);
  }
  return levels;
}

static BaseFormat baseFormatOf(const CommandLine &line) {
  std::string format = textOf(line, "--base-format");
  return format == "rgb"       ? BaseFormat::TrueColor24
         : format == "rgba"    ? BaseFormat::TrueColor32
         : format == "indexed" ? BaseFormat::ColorMapped
                               : BaseFormat::Automatic;
}

static std::optional<Extent> extentOf(const CommandLine &line, const char *option) {
  Extent extent;
  if (!given(line, option) || !extentProblem(textOf(line, option), &extent).empty()) {
    return std::nullopt;
  }
  return extent;
}

static BuildOptions buildOptionsOf(const CommandLine &line) {
  BuildOptions options;
  options.output = textOf(line, "-o");
  options.base = textOf(line, "--base");
  options.night = textOf(line, "--night");
  options.overlayOne = textOf(line, "--overlay-one");
  options.overlayTwo = textOf(line, "--overlay-two");
  options.strip = textOf(line, "--strip");
  options.caption = textOf(line, "--caption");
  options.gridDegrees = numberOf(line, "--grid", 0);
  options.sunGiven = given(line, "--sun-at");
  options.sunAt = options.sunGiven ? valueOf(line, "--sun-at")->time : 0;
  options.overlayOneLevels = levelsOf(line, "--overlay-one-levels");
  options.overlayTwoLevels = levelsOf(line, "--overlay-two-levels");
  options.baseFormat = baseFormatOf(line);
  options.imaging.maxWidth = maxWidthOf(line);
  options.imaging.maxInputPixels =
      (long long)numberOf(line, "--max-input-pixels", double(DEFAULT_MAX_INPUT_PIXELS));
  options.imaging.alignOverlays = !given(line, "--no-align");
  options.baseOver = textOf(line, "--base-over");
  options.baseExtent = extentOf(line, "--base-extent");
  options.baseOverExtent = extentOf(line, "--base-over-extent");
  options.overlayOneExtent = extentOf(line, "--overlay-one-extent");
  options.overlayTwoExtent = extentOf(line, "--overlay-two-extent");
  options.vector = vectorOptionsOf(line);
  return options;
}

// The inputs of a build, each opened once and its header checked.
struct BuildInputs {
  MapInput base;
  std::optional<MapInput> baseOver, overlayOne, overlayTwo;
  std::optional<OpenedImage> night, strip;
  std::vector<std::string> paths;
};

static BuildInputs openInputs(const BuildOptions &options) {
  long long limit = options.imaging.maxInputPixels;
  BuildInputs inputs{openMapInput(options.base, options.baseExtent, limit, "--base-extent"),
                     {},
                     {},
                     {},
                     {},
                     {},
                     {options.base}};
  for (auto [path, extent, opened, extentOption] :
       {std::tuple{&options.baseOver, &options.baseOverExtent, &inputs.baseOver,
                   "--base-over-extent"},
        {&options.overlayOne, &options.overlayOneExtent, &inputs.overlayOne,
         "--overlay-one-extent"},
        {&options.overlayTwo, &options.overlayTwoExtent, &inputs.overlayTwo,
         "--overlay-two-extent"}}) {
    if (!path->empty()) {
      *opened = openMapInput(*path, *extent, limit, extentOption);
      inputs.paths.push_back(*path);
    }
  }
  if (inputs.baseOver && !inputs.baseOver->geo) {
    throw ToolError{options.baseOver, "has no georeferencing to lay it over the base by: say "
                                      "where it lies with --base-over-extent"};
  }
  for (auto [path, opened] :
       {std::pair{&options.night, &inputs.night}, {&options.strip, &inputs.strip}}) {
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

// The same for a map: a picture, or a raster warped in strips by threads of their own, whose warp
// buffers come on top.
static long long readingCost(const MapInput &map, int width, int bands) {
  if (map.image) {
    return readingCost(*map.image, width, width / 2, bands);
  }
  return 4LL * width * (width / 2) * (bands + 1) * (map.geo->wideSamples ? 5 : 1) + (1LL << 30);
}

// The four stored images, the maps read side by side (std::launch::async)
// or one after the other as each is needed (std::launch::deferred).
static std::vector<StoredImage> storedImages(const BuildOptions &options, const BuildInputs &inputs,
                                             const VectorShapes &shapes, int baseWidth,
                                             std::launch reading, Progress &progress) {
  const ImagingOptions &imaging = options.imaging;
  long long limit = imaging.maxInputPixels;
  auto baseMap = std::async(reading, [&] {
    bool rgba = options.baseFormat == BaseFormat::TrueColor32;
    vips::VImage map = inputs.base.geo
                           ? readGeoBaseMap(*inputs.base.geo, baseWidth, rgba)
                           : readBaseMap(*inputs.base.image, options.baseFormat, baseWidth, limit);
    return inputs.baseOver
               ? laidOver(map, warpedOntoLayer(*inputs.baseOver->geo, 0, baseWidth, false))
               : map;
  });
  auto nightLights = std::async(reading, [&] {
    return inputs.night ? readNightLights(*inputs.night, baseWidth, limit) : Bytes();
  });
  auto overlay = [&](const std::optional<MapInput> &map, int layer, const OverlayLevels &levels) {
    return !map       ? neutralImage()
           : map->geo ? packGeoOverlay(*map->geo, layer, levels, imaging)
                      : packOverlayMap(*map->image, layer, levels, imaging);
  };
  // The shapes go over whatever else their slot holds.
  auto withShapes = [&](StoredImage overlay, VectorSlot slot, int layer) {
    return options.vector.slot == slot
               ? overlayWithShapes(overlay, shapes, options.vector, layer, imaging)
               : overlay;
  };
  auto overlayOne = std::async(reading, [&] {
    return withShapes(overlay(inputs.overlayOne, 1, options.overlayOneLevels),
                      VectorSlot::OverlayOne, 1);
  });
  auto overlayTwo = std::async(reading, [&] {
    if (options.gridDegrees != 0) {
      return withShapes(packGrid(options.gridDegrees, 2, imaging), VectorSlot::OverlayTwo, 2);
    }
    return withShapes(overlay(inputs.overlayTwo, 2, options.overlayTwoLevels), VectorSlot::OverlayTwo, 2);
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
    if (options.vector.slot == VectorSlot::Base) {
      map = paintShapesOnBase(map, shapes, options.vector);
    }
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

static int runBuild(const CommandLine &line) {
  BuildOptions options = buildOptionsOf(line);
  BuildInputs inputs = openInputs(options);
  VectorShapes shapes;
  if (options.vector.slot != VectorSlot::None) {
    shapes = readVectorFile(options.vector.request);
    inputs.paths.push_back(options.vector.request.path);
  }
  OutputTarget target = resolveOutput(options.output, inputs.paths);
  const ImagingOptions &imaging = options.imaging;
  int baseWidth = mapStoredWidth(inputs.base, imaging.maxWidth);
  int bands = options.baseFormat == BaseFormat::TrueColor32 ? 4 : 3;
  for (const MapInput *map : {&inputs.base, inputs.overlayOne ? &*inputs.overlayOne : nullptr,
                              inputs.overlayTwo ? &*inputs.overlayTwo : nullptr}) {
    if (map != nullptr && map->image) {
      warnUnlessTwoToOne(*map->image, mapStoredWidth(*map, imaging.maxWidth));
    }
  }
  long long cost = readingCost(inputs.base, baseWidth, bands);
  if (inputs.baseOver) {
    cost += readingCost(*inputs.baseOver, baseWidth, 4);
  }
  if (inputs.night) {
    warnUnlessTwoToOne(*inputs.night, baseWidth);
    cost += readingCost(*inputs.night, baseWidth, baseWidth / 2, 3);
  }
  for (const std::optional<MapInput> &overlay : {inputs.overlayOne, inputs.overlayTwo}) {
    if (overlay) {
      cost += readingCost(*overlay, mapStoredWidth(*overlay, imaging.maxWidth), 3);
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
      images = storedImages(options, inputs, shapes, baseWidth, std::launch::async, progress);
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
    images = storedImages(options, inputs, shapes, baseWidth, std::launch::deferred, progress);
  }
  progress.step("writing " + options.output);
  std::string failure = writeDataFile(target, images);
  progress.done();
  if (!failure.empty()) {
    throw ToolError{options.output, failure};
  }
  return 0;
}

const CommandRow BUILD_COMMAND = {
    "build",
    nullptr,
    "writes a data file for globeview from ordinary images",
    "Writes a data file for globeview from ordinary images (JPEG, PNG, TIFF, WebP,\n"
    "SVG, ...). Maps are equirectangular, north up, longitude -180 at the left edge,\n"
    "2:1 (others are stretched, with a warning).\n",
    "A slot left out gets a black image, which adds nothing.\n",
    "  globepack build -o vantor.dat --base earth.jpg --night night.jpg \\\n"
    "      --sun-at 2026-12-21T12:00:00Z --overlay-one night.jpg --overlay-one-levels auto \\\n"
    "      --grid 15 --caption \"The Earth at the solstice\"\n",
    "globepack build -o vantor.dat --base earth.jpg --grid 30 --caption \"Earth\"",
    BUILD_OPTIONS,
    std::size(BUILD_OPTIONS),
    true,
    runBuild,
};
