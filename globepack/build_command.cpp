/*
 * Turns the arguments of `build` into a data file of four images: base map, overlay one, overlay
 * two and strip. The option table stores each checked value in a BuildOptions, which runBuild then
 * takes through opening the inputs, resolving the output, estimating memory, reading and packing
 * the images, and writing. Reading goes side by side when memory allows, and otherwise, or after a
 * failed attempt, one image after the other. Both ways run the same storedImages code and differ
 * only in the launch policy. They share libvips' process-wide error buffer and thread count, which
 * runBuild resets between the two attempts.
 */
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
#include "grid.h"
#include "image_source.h"
#include "overlay_map.h"
#include "progress.h"
#include "strip.h"
#include "sun_position.h"
#include "tool_error.h"

// What `build` was asked for.
struct BuildOptions {
  // An empty string means the option was not given; the code below tests for that instead of
  // keeping separate flags.
  std::string output, base, night, overlayOne, overlayTwo, strip, caption;
  double gridDegrees = 0; // 0: no grid
  // Optional, because every time_t is a real moment: 0 is the start of 1970 and could not stand
  // for "no sun".
  std::optional<time_t> sunAt;
  OverlayLevels overlayOneLevels, overlayTwoLevels;
  BaseFormat baseFormat = BaseFormat::Automatic;
  ImagingOptions imaging;
};

// Clearing the lowest set bit leaves zero only for a power of two: 4096 & 4095 is 0, but 3000 &
// 2999 is 2992. Zero would pass too; the option's range, from 16 up, keeps it out. As in the other
// checks, an empty string means the value is accepted.
static std::string maxWidthProblem(const OptionValue &value) {
  int width = int(value.numbers[0]);
  return (width & (width - 1)) == 0 ? "" : "must be a power of two";
}

// The words auto and none are not numbers and pass here; numbers[0] is looked at only for a
// numeric value.
static std::string gainProblem(const OptionValue &value) {
  return value.isNumber && value.numbers[0] <= 0 ? "the gain must be above 0 (or auto, or none)"
                                                 : "";
}

// The value arrives as a double, so 1.5e6 passes and 1000.5 does not. The range ends at 1e15,
// below 2^53, where a double still holds every whole number exactly.
static std::string maxInputPixelsProblem(const OptionValue &value) {
  return value.numbers[0] == std::floor(value.numbers[0]) ? "" : "must be a whole number of pixels";
}

// Depends on another option: the verdict holds only for the maxWidth that options contains at the
// time of the call, so --max-width has to be stored before this runs. The same goes for the
// caption's check.
static std::string gridProblem(const OptionValue &value, const BuildOptions &options) {
  return gridSpacingProblem(value.numbers[0], options.imaging.maxWidth);
}

static std::string captionProblem(const OptionValue &value, const BuildOptions &options) {
  return captionTextProblem(value.text, options.imaging.maxWidth);
}

// The message takes its years from the constants, but the help and details of --sun-at spell out
// 1000 to 3000; a change of the limits has to be made in both places.
static std::string sunTimeProblem(const OptionValue &value) {
  return sunPositionHolds(value.time)
             ? ""
             : "the sun is placed only for the years " + std::to_string(SUN_FIRST_YEAR) + " to " +
                   std::to_string(SUN_LAST_YEAR) +
                   ", where leaving out Delta T (the Earth's slowing rotation) keeps it within a "
                   "tenth of a degree";
}

// "none" matches neither branch and returns OverlayLevels as it is constructed, so the struct's
// defaults must go on meaning "as stored". "2.5" gives mode Gain with gain 2.5.
static OverlayLevels levelsOf(const OptionValue &value) {
  OverlayLevels levels;
  if (value.text == "auto") {
    levels.mode = LevelsMode::Automatic;
  } else if (value.isNumber) {
    levels.mode = LevelsMode::Gain;
    levels.gain = value.numbers[0];
  }
  return levels;
}

static void setOverlayOneLevels(BuildOptions &options, const OptionValue &value) {
  options.overlayOneLevels = levelsOf(value);
}

static void setOverlayTwoLevels(BuildOptions &options, const OptionValue &value) {
  options.overlayTwoLevels = levelsOf(value);
}

// Every word other than rgba and indexed ends as 24-bit colour. The row's list of words is what
// limits the input, so a format added there needs a case here as well.
static void setBaseFormat(BuildOptions &options, const OptionValue &value) {
  options.baseFormat = value.text == "rgba"      ? BaseFormat::TrueColor32
                       : value.text == "indexed" ? BaseFormat::ColorMapped
                                                 : BaseFormat::TrueColor24;
}

// The cast loses nothing: the range stops at 16384.
static void setMaxWidth(BuildOptions &options, const OptionValue &value) {
  options.imaging.maxWidth = int(value.numbers[0]);
}

// A switch carries no value, so the second parameter goes unused; that the option was given is the
// whole message.
static void keepOverlaysAsGiven(BuildOptions &options, const OptionValue &) {
  options.imaging.alignOverlays = false;
}

// The range and the whole-number check make this cast exact.
static void setMaxInputPixels(BuildOptions &options, const OptionValue &value) {
  options.imaging.maxInputPixels = (long long)value.numbers[0];
}

// Words are separated by spaces; both overlays' levels options share this list, and levelsOf reads
// them.
static const char LEVELS_WORDS[] = "auto none";

// A relation names its other option by that option's store function: --night needs
// into<&BuildOptions::sunAt>(), which is what --sun-at stores with. Change the store of one row
// and the relations that point to it must change too. Options whose value needs converting store
// through a setter above; the others go straight into a member.
static const OptionRow BUILD_OPTIONS[] = {
    {.name = "-o",
     .kind = ValueKind::Path,
     .placeholder = "FILE",
     .help = "the data file to write (globeview reads \"vantor.dat\"; - for standard output); a "
             "link is written through, an existing file keeps its mode",
     .store = into<&BuildOptions::output>(),
     .relation = {OptionRule::Required}},
    {.name = "--base",
     .kind = ValueKind::Path,
     .placeholder = "IMAGE",
     .help = "the globe's map (- for standard input)",
     .store = into<&BuildOptions::base>(),
     .relation = {OptionRule::Required}},
    {.name = "--sun-at",
     .kind = ValueKind::Time,
     .placeholder = "TIME",
     .help = "light the base for the sun at TIME, UTC as 2026-12-21T12:00:00Z, or now: day where "
             "the sun is up, night (the day map at a third) where it is down, twilight between; "
             "the years 1000 to 3000",
     .store = into<&BuildOptions::sunAt>(),
     .check = checkBy<sunTimeProblem>,
     .details = " (seconds optional; the Gregorian calendar, every field its own digits). Only the "
                "years 1000 to 3000 are taken: the solar formulas leave out Delta T, the lag of "
                "the Earth's rotation behind uniform time (about 26 minutes in 1000, an estimated "
                "74 in 3000, hours before and after), and within those years it moves the sun by "
                "less than a tenth of a degree"},
    {.name = "--night",
     .kind = ValueKind::Path,
     .placeholder = "IMAGE",
     .help = "with --sun-at: city lights shown on the night side",
     .store = into<&BuildOptions::night>(),
     .relation = {OptionRule::Needs, into<&BuildOptions::sunAt>(),
                  "the night map shows where the sun is down"}},
    {.name = "--overlay-one",
     .kind = ValueKind::Path,
     .placeholder = "IMAGE",
     .help = "a map added on top with \"m\" (luminance), e.g. city lights",
     .store = into<&BuildOptions::overlayOne>()},
    {.name = "--overlay-one-levels",
     .kind = ValueKind::WordOrNumber,
     .placeholder = "LEVELS",
     .help = "auto (the brightest lights to white, the dim ones lifted), none (as stored) or a "
             "gain above 0 (2.5)",
     .store = into<setOverlayOneLevels>(),
     .byDefault = "none",
     .check = checkBy<gainProblem>,
     .relation = {OptionRule::Needs, into<&BuildOptions::overlayOne>()},
     .words = LEVELS_WORDS,
     .details = "; auto judges the brightest meaningful lights at the scale the viewer shows, "
                "with a gentle gamma for the dim ones"},
    {.name = "--overlay-two",
     .kind = ValueKind::Path,
     .placeholder = "IMAGE",
     .help = "a map added on top with \"k\" (luminance)",
     .store = into<&BuildOptions::overlayTwo>()},
    {.name = "--overlay-two-levels",
     .kind = ValueKind::WordOrNumber,
     .placeholder = "LEVELS",
     .help = "the same for overlay two",
     .store = into<setOverlayTwoLevels>(),
     .byDefault = "none",
     .check = checkBy<gainProblem>,
     .relation = {OptionRule::Needs, into<&BuildOptions::overlayTwo>()},
     .words = LEVELS_WORDS},
    {.name = "--grid",
     .kind = ValueKind::Number,
     .placeholder = "DEGREES",
     .help = "overlay two as a latitude and longitude grid, a line every DEGREES (a divisor of "
             "90: 5, 7.5, 10, 15, 30, ...)",
     .store = into<&BuildOptions::gridDegrees>(),
     .check = checkBy<gridProblem>,
     .relation = {OptionRule::Excludes, into<&BuildOptions::overlayTwo>(),
                  "overlay two is either an image or a grid, not both"},
     .details = "; anti-aliased and of one width on the globe; lines closer than two texels of "
                "the grid's texture (--max-width texels around) do not show and are refused"},
    {.name = "--strip",
     .kind = ValueKind::Path,
     .placeholder = "IMAGE",
     .help = "the picture in the strip under the globe (luminance)",
     .store = into<&BuildOptions::strip>(),
     .details = ", stretched to 16:1"},
    {.name = "--caption",
     .kind = ValueKind::Text,
     .placeholder = "TEXT",
     .help = "the strip as a line of text, taken literally: no line breaks or other control "
             "characters",
     .store = into<&BuildOptions::caption>(),
     .check = checkBy<captionProblem>,
     .relation = {OptionRule::Excludes, into<&BuildOptions::strip>(),
                  "the strip is either an image or a caption, not both"},
     .details = ". It is set in DejaVu Sans (UTF-8) in the part of the strip the globe leaves "
                "visible at the viewer's starting view, and must fit. The direction controls "
                "that would reorder it (U+202A to U+202E, U+2066 to U+2069) are refused; joiners "
                "and the direction marks U+200E and U+200F are kept. Characters no installed "
                "font has are named in a warning; they show as boxes"},
    {.name = "--base-format",
     .kind = ValueKind::Word,
     .placeholder = "FORMAT",
     .help = "rgb (24-bit), rgba (32-bit) or indexed (256 colours)",
     .store = into<setBaseFormat>(),
     .byDefault = "rgb",
     .words = "rgb rgba indexed"},
    {.name = "--max-width",
     .kind = ValueKind::WholeNumber,
     .placeholder = "N",
     .help = "the widest image stored, a power of two",
     .store = into<setMaxWidth>(),
     .byDefault = DEFAULT_MAX_WIDTH,
     .range = {16, 16384},
     .check = checkBy<maxWidthProblem>},
    {.name = "--max-input-pixels",
     .kind = ValueKind::Number,
     .placeholder = "N",
     .help = "refuse an input image that declares more pixels than N (the default is an 86400 x "
             "43200 map), before it is decoded; vector images (SVG, PDF) are drawn at the stored "
             "size",
     .store = into<setMaxInputPixels>(),
     .byDefault = double(DEFAULT_MAX_INPUT_PIXELS),
     .range = {1, 1e15},
     .check = checkBy<maxInputPixelsProblem>,
     .details = " and refused only if that drawing would exceed N"},
    {.name = "--no-align",
     .kind = ValueKind::Switch,
     .placeholder = "",
     .help = "store overlays as given: the viewer turns each overlay sphere its own way, so by "
             "default they are resampled to lie over the base on screen",
     .store = into<keepOverlaysAsGiven>()},
};

// The inputs of a build, each opened once and its header checked.
struct BuildInputs {
  // The only input that must exist, hence not optional; the others are empty when their option was
  // not given.
  OpenedImage base;
  std::optional<OpenedImage> night, overlayOne, overlayTwo, strip;
  // The inputs really given, base first. runBuild hands them to resolveOutput along with the
  // output, and their number decides how the reading is shared out.
  std::vector<std::string> paths;
};

static BuildInputs openInputs(const BuildOptions &options) {
  long long limit = options.imaging.maxInputPixels;
  // The initializers follow the member order: base, four empty optionals, then the paths with the
  // base already in. A member added to BuildInputs shifts them.
  BuildInputs inputs{openImage(options.base, limit), {}, {}, {}, {}, {options.base}};
  // Pairs of pointers, so that the loop fills the members of inputs themselves. The first pair is
  // spelled out to give the list its type; the braces after it convert to that type.
  for (auto [path, opened] : {std::pair{&options.night, &inputs.night},
                              {&options.overlayOne, &inputs.overlayOne},
                              {&options.overlayTwo, &inputs.overlayTwo},
                              {&options.strip, &inputs.strip}}) {
    if (!path->empty()) {
      *opened = openImage(*path, limit);
      // Grows together with the opened images, so paths.size() counts the inputs in use.
      inputs.paths.push_back(*path);
    }
  }
  return inputs;
}

// Bytes the system can still give this process: what Linux counts as
// available, or nothing to spare under an address-space limit, where each
// reading thread's stack and malloc arena count in full.
static long long memoryToSpare() {
  // Zero is the answer for "unknown" as well as for "limited": runBuild compares the cost with
  // half of it, no cost is below 0, and the maps are then read one after the other.
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return 0;
  }
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long long kilobytes = 0;
  // Each turn takes a name and its number; a line "MemAvailable: 8000000 kB" gives 8192000000
  // bytes.
  while (meminfo >> key >> kilobytes) {
    if (key == "MemAvailable:") {
      return kilobytes * 1024;
    }
    // Drops the unit and the line's end, so that the next key starts on a new line. Lines without
    // a unit work too: only the newline is left to drop.
    meminfo.ignore(1 << 10, '\n');
  }
  // The file could not be read or has no such line.
  return 0;
}

// What reading one map to width x height (bands of 8 bits) takes at its
// peak: the stored map a few times over (decoded, converted, levelled or
// turned) and libvips' buffers of the rows in flight, a few hundred
// decoded rows for each of its threads.
static long long readingCost(const OpenedImage &map, int width, int height, int bands) {
  // The cast comes first so that the products are computed in 64 bits: 16384 x 8192 x 4 is 2^29,
  // and four times that no longer fits an int.
  long long stored = (long long)width * height * bands;
  long long decodedRow = std::min<long long>(map.width, 2LL * width) * 4;
  // For a map 8192 wide stored as 4096 x 2048 in 3 bands, the stored part is 4 x 24 MiB = 96 MiB.
  // A decoded row counts 8192 x 4 bytes, so 256 rows take 8 MiB a thread; with 8 threads the total
  // is 160 MiB.
  return 4 * stored + decodedRow * 256 * vips_concurrency_get();
}

// The four stored images, the maps read side by side (std::launch::async)
// or one after the other as each is needed (std::launch::deferred).
static std::vector<StoredImage> storedImages(const BuildOptions &options, const BuildInputs &inputs,
                                             int baseWidth, std::launch reading,
                                             Progress &progress) {
  const ImagingOptions &imaging = options.imaging;
  long long limit = imaging.maxInputPixels;
  // The tasks capture by reference, so what they use must outlive them. It does even when a get()
  // below throws: the future of an async task waits for it on destruction. A deferred task runs
  // inside its get(), on this thread, and not at all if an earlier one threw.
  auto baseMap = std::async(
      reading, [&] { return readBaseMap(inputs.base, options.baseFormat, baseWidth, limit); });
  auto nightLights = std::async(reading, [&] {
    // Read at the base's width, so that the lights match the base map's size; without a night map
    // the bytes stay empty.
    return inputs.night ? readNightLights(*inputs.night, baseWidth, limit) : Bytes();
  });
  auto overlayOne = std::async(reading, [&] {
    // A slot without an input still yields an image, since the data file is laid out in four
    // slots.
    return inputs.overlayOne
               ? packOverlayMap(*inputs.overlayOne, 1, options.overlayOneLevels, imaging)
               : neutralImage();
  });
  auto overlayTwo = std::async(reading, [&] {
    // The grid takes the place of overlay two; the option table lets only one of them through.
    if (options.gridDegrees != 0) {
      return packGrid(options.gridDegrees, 2, imaging);
    }
    return inputs.overlayTwo
               ? packOverlayMap(*inputs.overlayTwo, 2, options.overlayTwoLevels, imaging)
               : neutralImage();
  });
  auto strip = std::async(reading, [&] {
    // The caption and the strip image exclude each other in the option table, so this order
    // settles nothing.
    if (!options.caption.empty()) {
      return packCaption(options.caption, imaging);
    }
    return inputs.strip ? packStripImage(*inputs.strip, imaging) : neutralImage();
  });
  // Read one after the other, each map's decoding buffers go back to the
  // system before the next map takes its room. (Side by side there is room;
  // and malloc_trim while other threads allocate upsets AddressSanitizer.)
  auto settled = [&](auto result) {
    // The argument, a get(), has finished by now, so the trim falls after one map's decoding and
    // before the next get() starts another.
    if (reading == std::launch::deferred) {
      malloc_trim(0);
    }
    return result;
  };
  // This function may run a second time after a failed side-by-side attempt; the count of steps
  // then starts over.
  progress.current = 0;
  progress.step("base map");
  std::vector<StoredImage> images;
  {
    // The block ends the life of the base map and the night lights before the overlays are
    // fetched, which matters when the images are read in turn and memory is short.
    vips::VImage map = settled(baseMap.get());
    DayAndNight sun;
    // The sun is switched on by the option being present, not by its value; the 0 on the next line
    // only fills the field when it is off.
    sun.enabled = options.sunAt.has_value();
    sun.sunAt = options.sunAt.value_or(0);
    sun.nightLights = settled(nightLights.get());
    // The order of the push_back calls is the order of the slots: base, overlay one, overlay two,
    // strip. The path goes along for error messages.
    images.push_back(packBaseMap(std::move(map), options.baseFormat, sun, options.base));
  }
  // A step is announced only for a slot with something to show, under the same conditions by which
  // runBuild counts the total.
  if (inputs.overlayOne) {
    progress.step("overlay one");
  }
  // get() passes on whatever the task threw, so a failed input surfaces here, in slot order rather
  // than in the order the failures happened.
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

// Opens all inputs and gives the shape warnings before any map is read to its stored size.
// Failures leave as exceptions; a return is always 0.
static int runBuild(const BuildOptions &options) {
  BuildInputs inputs = openInputs(options);
  OutputTarget target = resolveOutput(options.output, inputs.paths);
  const ImagingOptions &imaging = options.imaging;
  // The stored base is this wide and half as high; the night map is sized to it, while each
  // overlay gets a width of its own from its input.
  int baseWidth = powerOfTwoNear(inputs.base.width, imaging.maxWidth);
  int bands = options.baseFormat == BaseFormat::TrueColor32 ? 4 : 3;
  warnUnlessTwoToOne(inputs.base, baseWidth);
  long long cost = readingCost(inputs.base, baseWidth, baseWidth / 2, bands);
  if (inputs.night) {
    warnUnlessTwoToOne(*inputs.night, baseWidth);
    cost += readingCost(*inputs.night, baseWidth, baseWidth / 2, 3);
  }
  // The braced list holds copies of the two optionals, so a change made to overlay in this loop
  // would not reach inputs.
  for (const std::optional<OpenedImage> &overlay : {inputs.overlayOne, inputs.overlayTwo}) {
    if (overlay) {
      int width = powerOfTwoNear(overlay->width, imaging.maxWidth);
      warnUnlessTwoToOne(*overlay, width);
      cost += readingCost(*overlay, width, width / 2, 3);
    }
  }
  // The 2 stands for the base map and the writing. With a night map, overlay one, a grid and a
  // caption the total is 2 + 1 + 0 + 1 + 1 = 5; the night map has no step of its own. Keep this in
  // line with the step() calls in storedImages.
  Progress progress(2 + !options.overlayOne.empty() + !options.overlayTwo.empty() +
                    (options.gridDegrees != 0) +
                    (!options.strip.empty() || !options.caption.empty()));
  // The maps are read side by side when there is room for all of them at
  // once. Side by side, they share libvips' threads: decoding, not
  // resampling, sets the pace, and each thread has its buffers.
  std::vector<StoredImage> images;
  // A single input has nothing to be read beside. Half of the spare memory is left over as a
  // margin for an estimate that counts the maps alone, not the strip, grid or caption.
  if (inputs.paths.size() > 1 && cost < memoryToSpare() / 2) {
    int concurrency = vips_concurrency_get();
    // The threads are divided among the inputs, but each keeps at least two: 16 threads for 3
    // inputs give 5, and 4 for 3 would give 1 and are raised to 2.
    vips_concurrency_set(std::max(2, concurrency / int(inputs.paths.size())));
    try {
      images = storedImages(options, inputs, baseWidth, std::launch::async, progress);
      // Text in the error buffer counts as a failure even though nothing was thrown; emptying
      // images sends the build to the second attempt.
      if (vips_error_buffer()[0] != '\0') {
        images.clear(); // a failure libvips lost on the way
      }
    } catch (const ToolError &) {
      // libvips keeps one error buffer for all the maps read at once: read
      // one after the other, they say whose failure it was, in its words.
    } catch (const std::bad_alloc &) {
      // One after the other, they need less room at once.
    }
    // Messages of the failed attempt must not be mixed into those of the next one.
    vips_error_clear();
    // The setting is process-wide: without this, the maps read in turn would run on the reduced
    // number of threads.
    vips_concurrency_set(concurrency);
  }
  // Empty means that the first attempt was skipped or failed, as a finished one holds four images.
  // No exception is caught this time: it ends the build with the message of the input concerned.
  if (images.empty()) {
    images = storedImages(options, inputs, baseWidth, std::launch::deferred, progress);
  }
  progress.step("writing " + options.output);
  // Reports failure as text, empty on success, instead of throwing; the progress display is
  // finished before that text becomes a ToolError.
  std::string failure = writeDataFile(target, images);
  progress.done();
  if (!failure.empty()) {
    throw ToolError{options.output, failure};
  }
  return 0;
}

// runWith ties the option table to runBuild through the BuildOptions type, the one the store
// functions write to. The count comes from std::size, so a new row needs no edit here.
const CommandRow BUILD_COMMAND = {
    .name = "build",
    .operand = nullptr,
    .severalOperands = false,
    .operands = {},
    .summary = "writes a data file for globeview from ordinary images",
    .description =
        "Writes a data file for globeview from ordinary images (JPEG, PNG, TIFF, WebP,\n"
        "SVG, ...). Maps are equirectangular, north up, longitude -180 at the left edge,\n"
        "2:1 (others are stretched, with a warning).\n",
    .notes = "A slot left out gets a black image, which adds nothing.\n",
    .example =
        "  globepack build -o vantor.dat --base earth.jpg --night night.jpg \\\n"
        "      --sun-at 2026-12-21T12:00:00Z --overlay-one night.jpg --overlay-one-levels auto \\\n"
        "      --grid 15 --caption \"The Earth at the solstice\"\n",
    .briefExample = "globepack build -o vantor.dat --base earth.jpg --grid 30 --caption \"Earth\"",
    .options = BUILD_OPTIONS,
    .optionCount = std::size(BUILD_OPTIONS),
    .usesImages = true,
    .run = runWith<BuildOptions, runBuild>,
};
