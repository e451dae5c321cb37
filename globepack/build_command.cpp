#include "build_command.h"

#include <iterator>

#include "base_map.h"
#include "caption.h"
#include "data_file.h"
#include "grid.h"
#include "input_file.h"
#include "overlay_map.h"
#include "progress.h"
#include "strip.h"
#include "sun_position.h"
#include "tool_error.h"

static std::string maxWidthProblem(const OptionValue &value, const CommandLine &) {
  int width = int(value.numbers[0]);
  bool fits = width >= 16 && width <= 16384 && (width & (width - 1)) == 0;
  return fits ? "" : "must be a power of two from 16 to 16384";
}

static std::string gainProblem(const OptionValue &value, const CommandLine &) {
  return value.isNumber && value.numbers[0] <= 0 ? "the gain must be above 0 (or auto, or none)"
                                                 : "";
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

static const char LEVELS_WORDS[] = "auto none";

static const OptionRow BUILD_OPTIONS[] = {
    {"-o",
     ValueKind::Path,
     "FILE",
     "the data file to write (globeview reads \"vantor.dat\"); a link is written through, an "
     "existing file keeps its mode",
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
    {"--no-align", ValueKind::Switch, "",
     "store overlays as given: the viewer turns each overlay sphere its own way, so by default "
     "they are resampled to lie over the base on screen"},
};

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
  options.imaging.alignOverlays = !given(line, "--no-align");
  return options;
}

static int runBuild(const CommandLine &line) {
  BuildOptions options = buildOptionsOf(line);
  std::vector<std::string> inputs;
  for (const std::string *input :
       {&options.base, &options.night, &options.overlayOne, &options.overlayTwo, &options.strip}) {
    if (!input->empty()) {
      openInputFile(*input, "an image"); // libvips reads it later, once all are known good
      inputs.push_back(*input);
    }
  }
  OutputTarget target = resolveOutput(options.output, inputs);
  DayAndNight sun;
  sun.enabled = options.sunGiven;
  sun.sunAt = options.sunAt;
  sun.nightMap = options.night;
  Progress progress(2 + !options.overlayOne.empty() + !options.overlayTwo.empty() +
                    (options.gridDegrees != 0) +
                    (!options.strip.empty() || !options.caption.empty()));
  std::vector<StoredImage> images;
  progress.step("base map");
  images.push_back(packBaseMap(options.base, options.baseFormat, sun, options.imaging));
  if (!options.overlayOne.empty()) {
    progress.step("overlay one");
  }
  images.push_back(
      options.overlayOne.empty()
          ? neutralImage()
          : packOverlayMap(options.overlayOne, 1, options.overlayOneLevels, options.imaging));
  if (options.gridDegrees != 0) {
    progress.step("grid");
    images.push_back(packGrid(options.gridDegrees, 2, options.imaging));
  } else {
    if (!options.overlayTwo.empty()) {
      progress.step("overlay two");
    }
    images.push_back(
        options.overlayTwo.empty()
            ? neutralImage()
            : packOverlayMap(options.overlayTwo, 2, options.overlayTwoLevels, options.imaging));
  }
  if (!options.caption.empty()) {
    progress.step("caption");
    images.push_back(packCaption(options.caption, options.imaging));
  } else {
    if (!options.strip.empty()) {
      progress.step("strip");
    }
    images.push_back(options.strip.empty() ? neutralImage()
                                           : packStripImage(options.strip, options.imaging));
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
