/*
 * Builds a globe data file of four images: base map, two overlays and a strip. The rows of
 * BUILD_OPTIONS store what was asked into a BuildOptions, which runBuild takes from there. It
 * opens the inputs, reads the vector shapes, settles the output and estimates the memory the maps
 * need, then has storedImages make the images side by side or one after the other, and writes
 * them. The side-by-side attempt may fail without ending the build, because the same work is then
 * repeated in sequence, and only that second run's errors reach the user. Progress stages are laid
 * out beforehand and shared by both attempts.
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
#include "geo_raster.h"
#include "grid.h"
#include "image_source.h"
#include "overlay_map.h"
#include "progress.h"
#include "quiet_option.h"
#include "strip.h"
#include "sun_position.h"
#include "tool_error.h"
#include "vector_layer.h"

// What `build` was asked for.
struct BuildOptions {
  // An empty string means "not given" throughout: buildStages, openInputs and storedImages each
  // test for it to decide what a slot holds.
  std::string output, base, night, overlayOne, overlayTwo, strip, caption, baseOver;
  // Unset for a map whose place was not given; openInputs hands each one on together with its
  // map's path.
  std::optional<Extent> baseExtent, baseOverExtent, overlayOneExtent, overlayTwoExtent, nightExtent;
  double gridDegrees = 0; // 0: no grid
  // Optional because 0 is itself a moment (the start of 1970) and so cannot mean "no sun".
  std::optional<time_t> sunAt;
  OverlayLevels overlayOneLevels, overlayTwoLevels;
  // setBaseFormat stores one of the other three formats, so Automatic stands only until a format
  // is stored.
  BaseFormat baseFormat = BaseFormat::Automatic;
  ImagingOptions imaging;
  VectorArguments vector; // as given; what is drawn is vectorOptionsOf them
  bool quiet = false;
};

// A power of two has a single bit set, which the subtraction clears: 4096 & 4095 is 0, while 3000
// & 2999 keeps its top bit. The test would pass 0 as well; the option's row states the range 16 to
// 16384 separately.
static std::string maxWidthProblem(const OptionValue &value) {
  int width = int(value.numbers[0]);
  return (width & (width - 1)) == 0 ? "" : "must be a power of two";
}

// isNumber is tested first because the words auto and none leave the number at 0, which would
// otherwise be refused as a gain.
static std::string gainProblem(const OptionValue &value) {
  return value.isNumber && value.numbers[0] <= 0 ? "the gain must be above 0 (or auto, or none)"
                                                 : "";
}

// The option is a Number, not a WholeNumber, so that it can be written as 1e9 and go beyond int:
// the default of 86400 x 43200 is 3732480000 pixels, above the 2147483647 of a 32-bit int.
// Fractions have to be refused here instead.
static std::string maxInputPixelsProblem(const OptionValue &value) {
  return value.numbers[0] == std::floor(value.numbers[0]) ? "" : "must be a whole number of pixels";
}

// The limit hangs on the width of the grid's texture, so the answer is right only once --max-width
// has been stored, wherever it stood among the arguments.
static std::string gridProblem(const OptionValue &value, const BuildOptions &options) {
  return gridSpacingProblem(value.numbers[0], options.imaging.maxWidth);
}

// As with the grid, whether the text fits depends on the final --max-width, not on the caption
// alone.
static std::string captionProblem(const OptionValue &value, const BuildOptions &options) {
  return captionTextProblem(value.text, options.imaging.maxWidth);
}

static std::string sunTimeProblem(const OptionValue &value) {
  return sunPositionHolds(value.time)
             ? ""
             : "the sun is placed only for the years " + std::to_string(SUN_FIRST_YEAR) + " to " +
                   std::to_string(SUN_LAST_YEAR) +
                   ", where leaving out Delta T (the Earth's slowing rotation) keeps it within a "
                   "tenth of a degree";
}

// The extent read here is thrown away; only the complaint matters, and setExtent reads the text
// again to keep the result.
static std::string extentCheck(const OptionValue &value) {
  Extent extent;
  return extentProblem(value.text, &extent);
}

// A map's extent as given; one that does not read is refused by extentCheck.
template <std::optional<Extent> BuildOptions::*Field>
void setExtent(BuildOptions &options, const OptionValue &value) {
  // A text that does not read leaves the field unset without a word, which would look like an
  // extent not given. Each row storing through setExtent therefore has extentCheck as its check,
  // and a new one needs the pair too.
  Extent extent;
  if (extentProblem(value.text, &extent).empty()) {
    options.*Field = extent;
  }
}

// The vector options' rows fill BuildOptions::vector, field by field.
template <auto Field> void setVector(BuildOptions &options, const OptionValue &value) {
  // Field is a pointer to a member of VectorArguments, so one template serves text, number and
  // switch rows alike.
  storeValue(options.vector.*Field, value);
}

// -burn once a band, as gdal_rasterize takes it, or the bands at once: R,G,B.
static void addBurnValue(BuildOptions &options, const OptionValue &value) {
  // Values are appended, not replaced: -burn 255 -burn 200 -burn 0 ends as "255,200,0", the same
  // text as a single -burn 255,200,0. This relies on the row being marked as one that repeats.
  std::string &burn = options.vector.burn;
  burn += (burn.empty() ? "" : ",") + value.text;
}

// The values of every -burn given, together.
static std::string vectorBurnCheck(const OptionValue &, const BuildOptions &options) {
  // The single value is ignored, because one band of a colour cannot be judged alone. The joined
  // text is checked against the slot it goes into, since an overlay takes a level and the base a
  // colour.
  OptionValue given;
  given.text = options.vector.burn;
  return burnProblem(given, options.vector.into);
}

// The word none matches neither branch and keeps the mode OverlayLevels starts with; the gain is
// set only along with its mode.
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

// Whatever is neither rgba nor indexed becomes 24-bit colour. The row's list of words leaves only
// rgb for that case, so a word added there needs a branch here.
static void setBaseFormat(BuildOptions &options, const OptionValue &value) {
  options.baseFormat = value.text == "rgba"      ? BaseFormat::TrueColor32
                       : value.text == "indexed" ? BaseFormat::ColorMapped
                                                 : BaseFormat::TrueColor24;
}

// The conversion loses nothing: a WholeNumber has already been held to the range of int.
static void setMaxWidth(BuildOptions &options, const OptionValue &value) {
  options.imaging.maxWidth = int(value.numbers[0]);
}

static void keepOverlaysAsGiven(BuildOptions &options, const OptionValue &) {
  options.imaging.alignOverlays = false;
}

// The cast would cut off a fraction, which maxInputPixelsProblem refuses. The row's upper bound of
// 1e15 fits a long long and lies below 2^53, up to which a double holds whole numbers exactly.
static void setMaxInputPixels(BuildOptions &options, const OptionValue &value) {
  options.imaging.maxInputPixels = (long long)value.numbers[0];
}

// Shared by the rows of both overlays, so that they accept the same words; levelsOf gives the
// words their meaning.
static const char LEVELS_WORDS[] = "auto none";

// One row for each option: how its value is read, where it is stored, what limits it and what the
// help says. A relation names the other option by that option's store target, not by its text:
// --night needs into<&BuildOptions::sunAt>(), which is what --sun-at stores through. Changing how
// an option is stored therefore means changing the relations that cite it.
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
    {.name = "--vector",
     .kind = ValueKind::Path,
     .placeholder = "FILE",
     .help = "points, lines and areas of a vector file drawn on the globe: GeoJSON, KML, GPX, "
             "Shapefile, GeoPackage, FlatGeobuf, or CSV with longitude and latitude columns (lon, "
             "lat), in any coordinate system GDAL can turn into longitude and latitude",
     .store = into<setVector<&VectorArguments::path>>()},
    {.name = "--vector-into",
     .kind = ValueKind::Word,
     .placeholder = "SLOT",
     .help = "overlay-one or overlay-two, as light added to what the overlay holds, or base, "
             "painted in the -burn colour",
     .store = into<setVector<&VectorArguments::into>>(),
     .byDefault = "overlay-one",
     .relation = {OptionRule::Needs, into<setVector<&VectorArguments::path>>()},
     .words = "overlay-one overlay-two base"},
    {.name = "-l",
     .kind = ValueKind::Text,
     .placeholder = "LAYER",
     .help = "the layer of the vector file to draw (by default all of them; a GPX file's tracks, "
             "routes and waypoints)",
     .store = into<setVector<&VectorArguments::layer>>(),
     .relation = {OptionRule::Needs, into<setVector<&VectorArguments::path>>()}},
    {.name = "-where",
     .kind = ValueKind::Text,
     .placeholder = "EXPRESSION",
     .help = "only the features for which the attribute filter holds, in OGR's SQL: \"pop > 1e6\"",
     .store = into<setVector<&VectorArguments::where>>(),
     .relation = {OptionRule::Needs, into<setVector<&VectorArguments::path>>()}},
    {.name = "-burn",
     .kind = ValueKind::Text,
     .placeholder = "VALUE",
     .help = "what the shapes are drawn in: in an overlay a level from 0 to 255 (default 255), in "
             "the base a colour R,G,B (default 255,255,255) or, as gdal_rasterize takes it, one "
             "-burn a band: -burn 255 -burn 200 -burn 0",
     .store = into<addBurnValue>(),
     .check = checkBy<vectorBurnCheck>,
     .relation = {OptionRule::Needs, into<setVector<&VectorArguments::path>>()},
     .repeats = true},
    {.name = "--line-width",
     .kind = ValueKind::Text,
     .placeholder = "SIZE",
     .help = "the width of lines and areas' outlines on the globe, in degrees (0.3) or in pixels "
             "at the viewer's starting view (2px)",
     .store = into<setVector<&VectorArguments::lineWidth>>(),
     .byDefault = "2px",
     .check = checkBy<vectorSizeProblem>,
     .relation = {OptionRule::Needs, into<setVector<&VectorArguments::path>>()}},
    {.name = "--point-size",
     .kind = ValueKind::Text,
     .placeholder = "SIZE",
     .help = "the diameter of the disc drawn at each point, in degrees or pixels",
     .store = into<setVector<&VectorArguments::pointSize>>(),
     .byDefault = "6px",
     .check = checkBy<vectorSizeProblem>,
     .relation = {OptionRule::Needs, into<setVector<&VectorArguments::path>>()}},
    {.name = "--fill",
     .kind = ValueKind::Switch,
     .placeholder = "",
     .help = "areas (polygons) filled in the -burn value as well as outlined, each texel taking "
             "the share of it on the globe that the area covers",
     .store = into<setVector<&VectorArguments::fill>>(),
     .relation = {OptionRule::Needs, into<setVector<&VectorArguments::path>>()},
     .details = "; an area's holes are left out, a ring that goes round in longitude (a polar "
                "area such as Antarctica) holds the pole nearer to it, and edges along the "
                "antimeridian or a pole, where files cut an area apart, join its parts"},
    {.name = "--great-circles",
     .kind = ValueKind::Switch,
     .placeholder = "",
     .help = "segments drawn as great circles (routes, flights), not straight on the flat map",
     .store = into<setVector<&VectorArguments::greatCircles>>(),
     .relation = {OptionRule::Needs, into<setVector<&VectorArguments::path>>()}},
    {.name = "--label",
     .kind = ValueKind::Text,
     .placeholder = "ATTRIBUTE",
     .help = "each point labelled with its ATTRIBUTE (e.g. name), in DejaVu Sans, upright on the "
             "globe beside its disc",
     .store = into<setVector<&VectorArguments::label>>(),
     .relation = {OptionRule::Needs, into<setVector<&VectorArguments::path>>()}},
    {.name = "--label-size",
     .kind = ValueKind::WholeNumber,
     .placeholder = "PX",
     .help = "the labels' font size, pixels at the viewer's starting view",
     .store = into<setVector<&VectorArguments::labelSize>>(),
     .byDefault = DEFAULT_LABEL_PIXELS,
     .check = checkBy<labelSizeProblem>,
     .relation = {OptionRule::Needs, into<setVector<&VectorArguments::label>>()}},
    {.name = "--labels-apart",
     .kind = ValueKind::Switch,
     .placeholder = "",
     .help = "a label that would overprint another goes west of its point, above or below it, or "
             "is left out (the first in the file come first)",
     .store = into<setVector<&VectorArguments::labelsApart>>(),
     .relation = {OptionRule::Needs, into<setVector<&VectorArguments::label>>()}},
    {.name = "--max-vertices",
     .kind = ValueKind::Number,
     .placeholder = "N",
     .help = "refuse a vector file of more than N vertices, long segments counted in half-degree "
             "pieces",
     .store = into<setVector<&VectorArguments::maxVertices>>(),
     .byDefault = double(DEFAULT_MAX_VERTICES),
     .check = checkBy<maxVerticesProblem>,
     .relation = {OptionRule::Needs, into<setVector<&VectorArguments::path>>()}},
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
    // Maps placed where they belong. A map with georeferencing GDAL reads
    // (GeoTIFF, JPEG 2000, netCDF, a picture with a world file, ...) is
    // warped onto its slot wherever it is given.
    {.name = "--base-over",
     .kind = ValueKind::Path,
     .placeholder = "RASTER",
     .help = "a regional map laid over the base where it has data (its no data values and "
             "transparency show the base): placed by its georeferencing, or by "
             "--base-over-extent",
     .store = into<&BuildOptions::baseOver>(),
     .relation = {OptionRule::Needs, into<&BuildOptions::base>(),
                  "the base is the map it lies over"}},
    {.name = "--base-extent",
     .kind = ValueKind::Text,
     .placeholder = "W,S,E,N",
     .help = "where the base lies, for a picture without georeferencing, in degrees of longitude "
             "and latitude as gdal_translate -a_ullr places one: 0,-90,360,90 for a map that runs "
             "0 to 360",
     .store = into<setExtent<&BuildOptions::baseExtent>>(),
     .check = checkBy<extentCheck>},
    {.name = "--base-over-extent",
     .kind = ValueKind::Text,
     .placeholder = "W,S,E,N",
     .help = "the same for --base-over: -10,35,5,45 lays a picture of Spain where Spain is",
     .store = into<setExtent<&BuildOptions::baseOverExtent>>(),
     .check = checkBy<extentCheck>,
     .relation = {OptionRule::Needs, into<&BuildOptions::baseOver>()}},
    {.name = "--night-extent",
     .kind = ValueKind::Text,
     .placeholder = "W,S,E,N",
     .help = "the same for --night, no lights outside it",
     .store = into<setExtent<&BuildOptions::nightExtent>>(),
     .check = checkBy<extentCheck>,
     .relation = {OptionRule::Needs, into<&BuildOptions::night>()}},
    {.name = "--overlay-one-extent",
     .kind = ValueKind::Text,
     .placeholder = "W,S,E,N",
     .help = "the same for overlay one, black (adding nothing) outside it",
     .store = into<setExtent<&BuildOptions::overlayOneExtent>>(),
     .check = checkBy<extentCheck>,
     .relation = {OptionRule::Needs, into<&BuildOptions::overlayOne>()}},
    {.name = "--overlay-two-extent",
     .kind = ValueKind::Text,
     .placeholder = "W,S,E,N",
     .help = "the same for overlay two",
     .store = into<setExtent<&BuildOptions::overlayTwoExtent>>(),
     .check = checkBy<extentCheck>,
     .relation = {OptionRule::Needs, into<&BuildOptions::overlayTwo>()}},
    quietOption<&BuildOptions::quiet>(),
};

// The stages a build shows its progress in: the inputs read, each slot
// that holds something, the file written. A slot with nothing to make has
// no stage (NO_STAGE), and its work reports nowhere.
const size_t NO_STAGE = size_t(-1);

// The numbers are indexes into names, which lists the stages in the order they run; slots follows
// the order of the images in the data file.
struct BuildStages {
  std::vector<std::string> names;
  size_t reading = 0, slots[DATA_FILE_IMAGES] = {}, writing = 0;
};

// With only --base and --grid 30 and the output vantor.dat, the names are "reading the inputs",
// "base map", "grid" and "writing vantor.dat"; slots becomes 1, NO_STAGE, 2, NO_STAGE, and writing
// is 3.
static BuildStages buildStages(const BuildOptions &options) {
  bool vector = !options.vector.path.empty();
  // An empty slot name counts as overlay-one, the default the --vector-into row states.
  std::string into = options.vector.into.empty() ? "overlay-one" : options.vector.into;
  const std::string slotNames[DATA_FILE_IMAGES] = {
      "base map", "overlay one", options.gridDegrees != 0 ? "grid" : "overlay two",
      options.caption.empty() ? "strip" : "caption"};
  // These conditions mirror the sources storedImages draws on, so a new source for a slot has to
  // be added in both places, or its work would have no stage. Shapes drawn into the base need no
  // mention, as the base is made in every build.
  const bool made[DATA_FILE_IMAGES] = {
      true, !options.overlayOne.empty() || (vector && into == "overlay-one"),
      options.gridDegrees != 0 || !options.overlayTwo.empty() || (vector && into == "overlay-two"),
      !options.strip.empty() || !options.caption.empty()};
  BuildStages stages;
  stages.names.push_back("reading the inputs");
  for (int slot = 0; slot < DATA_FILE_IMAGES; slot++) {
    // The size before the push is the index the name is about to get, so this has to come before
    // push_back.
    stages.slots[slot] = made[slot] ? stages.names.size() : NO_STAGE;
    if (made[slot]) {
      stages.names.push_back(slotNames[slot]);
    }
  }
  stages.writing = stages.names.size();
  stages.names.push_back("writing " + (options.output == "-" ? "standard output" : options.output));
  return stages;
}

// The inputs of a build, each opened once and its header checked.
struct BuildInputs {
  // The one map a build cannot do without, hence not optional. A MapInput is used below either as
  // a plain picture (image) or as a georeferenced raster (geo).
  MapInput base;
  std::optional<MapInput> baseOver, overlayOne, overlayTwo, night;
  std::optional<OpenedImage> strip;
  // The path of every input, the vector file's added later by runBuild. resolveOutput is given the
  // list, and its length decides how libvips' threads are shared out.
  std::vector<std::string> paths;
};

static BuildInputs openInputs(const BuildOptions &options) {
  long long limit = options.imaging.maxInputPixels;
  // Members are filled by position: the base, five empty optionals (four maps and the strip), then
  // the list of paths, which starts with the base. A member added to BuildInputs shifts these.
  BuildInputs inputs{openMapInput(options.base, options.baseExtent, limit, "--base-extent"),
                     {},
                     {},
                     {},
                     {},
                     {},
                     {options.base}};
  // The tuples hold pointers, so copying them in the loop still lets *opened fill the member of
  // inputs. Each row ties a map to its own extent and to the name of the option that gives it.
  for (auto [path, extent, opened, extentOption] :
       {std::tuple{&options.baseOver, &options.baseOverExtent, &inputs.baseOver,
                   "--base-over-extent"},
        {&options.overlayOne, &options.overlayOneExtent, &inputs.overlayOne,
         "--overlay-one-extent"},
        {&options.overlayTwo, &options.overlayTwoExtent, &inputs.overlayTwo,
         "--overlay-two-extent"},
        {&options.night, &options.nightExtent, &inputs.night, "--night-extent"}}) {
    if (!path->empty()) {
      *opened = openMapInput(*path, *extent, limit, extentOption);
      inputs.paths.push_back(*path);
    }
  }
  // A base can be stretched over the whole globe, but a regional map without a known place cannot
  // be laid anywhere, so this is refused before pixels are read.
  if (inputs.baseOver && !inputs.baseOver->geo) {
    throw ToolError{options.baseOver, "has no georeferencing to lay it over the base by: say "
                                      "where it lies with --base-over-extent"};
  }
  // The strip has no place on the globe, so it is opened as a plain image, without an extent.
  if (!options.strip.empty()) {
    inputs.strip = openImage(options.strip, limit);
    inputs.paths.push_back(options.strip);
  }
  return inputs;
}

// Bytes the system can still give this process: what Linux counts as
// available, or nothing to spare under an address-space limit, where each
// reading thread's stack and malloc arena count in full.
static long long memoryToSpare() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    // A result of 0 makes runBuild's comparison fail for any cost, which selects reading one map
    // after the other.
    return 0;
  }
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long long kilobytes = 0;
  // Each line is a key, a number and mostly a unit, as in "MemAvailable: 8000000 kB". That one
  // gives 8000000 * 1024 = 8192000000 bytes.
  while (meminfo >> key >> kilobytes) {
    if (key == "MemAvailable:") {
      return kilobytes * 1024;
    }
    // Drops the unit and the line's end. Left in place, "kB" would be read as the next key, the
    // number after it would fail to parse, and the loop would end at the second line.
    meminfo.ignore(1 << 10, '\n');
  }
  // Reached when the file cannot be read or has no such key: with the room unknown, the maps are
  // read in sequence.
  return 0;
}

// What reading one map to width x height (bands of 8 bits) takes at its
// peak: the stored map a few times over (decoded, converted, levelled or
// turned) and libvips' buffers of the rows in flight, a few hundred
// decoded rows for each of its threads.
static long long readingCost(const OpenedImage &map, int width, int height, int bands) {
  // For a map 21600 wide stored at 8192 x 4096 in 3 bands, stored is 96 MiB and counts four times,
  // 384 MiB. A decoded row counts as min(21600, 16384) * 4 = 65536 bytes, so 256 rows are 16 MiB a
  // thread. With 8 threads the total is 512 MiB.
  long long stored = (long long)width * height * bands;
  long long decodedRow = std::min<long long>(map.width, 2LL * width) * 4;
  return 4 * stored + decodedRow * 256 * vips_concurrency_get();
}

// The same for a map: a picture, or a raster warped in strips by threads of their own, whose warp
// buffers come on top.
static long long readingCost(const MapInput &map, int width, int bands) {
  // A picture is stored 2:1, hence the height of width / 2. Without an image, geo must be set, as
  // it is used unchecked below.
  if (map.image) {
    return readingCost(*map.image, width, width / 2, bands);
  }
  // One band more than asked is counted, five times as much for wide samples, and 1 GiB on top. At
  // 8192 wide with 3 bands that is 512 MiB + 1 GiB, or 2.5 GiB + 1 GiB with wide samples. The
  // leading 4LL keeps the whole product in 64 bits.
  return 4LL * width * (width / 2) * (bands + 1) * (map.geo->wideSamples ? 5 : 1) + (1LL << 30);
}

// The four stored images, the maps read side by side (std::launch::async)
// or one after the other as each is needed (std::launch::deferred).
static std::vector<StoredImage> storedImages(const BuildOptions &options, const BuildInputs &inputs,
                                             const VectorOptions &vector,
                                             const VectorShapes &shapes, int baseWidth,
                                             std::launch reading, Progress &progress,
                                             const BuildStages &stages) {
  const ImagingOptions &imaging = options.imaging;
  long long limit = imaging.maxInputPixels;
  const size_t *slotStage = stages.slots;
  // The tasks capture by reference. A future from std::launch::async waits for its task when
  // destroyed, so even if a get() below throws, the locals declared before it outlive the task;
  // whatever a task uses must therefore be declared above its future. Deferred tasks run inside
  // get(), on the calling thread.
  auto baseMap = std::async(reading, [&] {
    StageOnThisThread on(progress, slotStage[0]);
    bool rgba = options.baseFormat == BaseFormat::TrueColor32;
    vips::VImage map = inputs.base.geo
                           ? readGeoBaseMap(*inputs.base.geo, baseWidth, rgba)
                           : readBaseMap(*inputs.base.image, options.baseFormat, baseWidth, limit);
    // The regional map is warped at the base's own width, for the base's layer 0, so that the two
    // match texel for texel.
    return inputs.baseOver
               ? laidOver(map, warpedOntoLayer(*inputs.baseOver->geo, 0, baseWidth, false))
               : map;
  });
  auto nightLights = std::async(reading, [&] {
    // The night lights go into the base image, so their work is reported under the base map's
    // stage, and they are read at the base's width.
    StageOnThisThread on(progress, slotStage[0]);
    return !inputs.night       ? Bytes()
           : inputs.night->geo ? readGeoNightLights(*inputs.night->geo, baseWidth)
                               : readNightLights(*inputs.night->image, baseWidth, limit);
  });
  // A map not given yields the neutral image, so the slot is still filled and the images keep
  // their positions.
  auto overlay = [&](const std::optional<MapInput> &map, int layer, const OverlayLevels &levels) {
    return !map       ? neutralImage()
           : map->geo ? packGeoOverlay(*map->geo, layer, levels, imaging)
                      : packOverlayMap(*map->image, layer, levels, imaging);
  };
  // The shapes go over whatever else their slot holds.
  auto withShapes = [&](StoredImage overlay, VectorSlot slot, int layer) {
    // An overlay passes through unchanged unless the shapes are meant for its slot. With --vector
    // and no image, the shapes are drawn over the neutral image.
    return vector.slot == slot ? overlayWithShapes(overlay, shapes, vector, layer, imaging)
                               : overlay;
  };
  auto overlayOne = std::async(reading, [&] {
    StageOnThisThread on(progress, slotStage[1]);
    return withShapes(overlay(inputs.overlayOne, 1, options.overlayOneLevels),
                      VectorSlot::OverlayOne, 1);
  });
  auto overlayTwo = std::async(reading, [&] {
    StageOnThisThread on(progress, slotStage[2]);
    // The grid takes the slot ahead of an image; the option table refuses the two together, so
    // nothing given is dropped here.
    if (options.gridDegrees != 0) {
      return withShapes(packGrid(options.gridDegrees, 2, imaging), VectorSlot::OverlayTwo, 2);
    }
    return withShapes(overlay(inputs.overlayTwo, 2, options.overlayTwoLevels),
                      VectorSlot::OverlayTwo, 2);
  });
  auto strip = std::async(reading, [&] {
    StageOnThisThread on(progress, slotStage[3]);
    // As with the grid, the table's relation keeps a caption and a strip image from being given
    // together.
    if (!options.caption.empty()) {
      return packCaption(options.caption, imaging);
    }
    return inputs.strip ? packStripImage(*inputs.strip, imaging) : neutralImage();
  });
  // Read one after the other, each map's decoding buffers go back to the
  // system before the next map takes its room. (Side by side there is room;
  // and malloc_trim while other threads allocate upsets AddressSanitizer.)
  auto settled = [&](auto result) {
    // In deferred mode the work happens in the get() that makes the argument, so by now the map is
    // decoded and its buffers are free to go back.
    if (reading == std::launch::deferred) {
      malloc_trim(0);
    }
    return result;
  };
  progress.begin(slotStage[0]);
  std::vector<StoredImage> images;
  {
    // This block ends the base's stage on this thread, and lets go of its map and night lights,
    // before the next slot begins.
    StageOnThisThread on(progress, slotStage[0]);
    vips::VImage map = settled(baseMap.get());
    // Shapes are painted before packBaseMap is handed the map together with the sun, so they are
    // part of the map it works on.
    if (vector.slot == VectorSlot::Base) {
      map = paintShapesOnBase(map, shapes, vector);
    }
    DayAndNight sun;
    // The flag carries whether a time was given, since the 0 stored in its absence would read as
    // 1970.
    sun.enabled = options.sunAt.has_value();
    sun.sunAt = options.sunAt.value_or(0);
    sun.nightLights = settled(nightLights.get());
    images.push_back(packBaseMap(std::move(map), options.baseFormat, sun, options.base));
  }
  progress.begin(slotStage[1]);
  // get() rethrows what the task threw, so the failure that leaves this function is the first in
  // slot order, not the first in time. The images must be pushed in this order: base, overlay one,
  // overlay two, strip.
  images.push_back(settled(overlayOne.get()));
  progress.begin(slotStage[2]);
  images.push_back(settled(overlayTwo.get()));
  progress.begin(slotStage[3]);
  images.push_back(settled(strip.get()));
  return images;
}

// The cheap steps that can refuse a build (opening inputs, reading the shapes, resolving the
// output) come before the maps are read, so a mistake shows early. A failure leaves as an
// exception; the return value is 0.
static int runBuild(const BuildOptions &options) {
  BuildStages stages = buildStages(options);
  Progress progress(progressStyleOf(options.quiet, options.output == "-"), stages.names);
  progress.begin(stages.reading);
  BuildInputs inputs = openInputs(options);
  VectorShapes shapes;
  VectorOptions vector = vectorOptionsOf(options.vector);
  if (vector.slot != VectorSlot::None) {
    shapes = readVectorFile(vector.request);
    inputs.paths.push_back(vector.request.path);
  }
  // Has to follow the reading of the vector file, whose path joins the list just above: the output
  // is resolved against every input.
  OutputTarget target = resolveOutput(options.output, inputs.paths);
  const ImagingOptions &imaging = options.imaging;
  // The base's width also governs the map laid over it and the night lights; the overlays have
  // widths of their own.
  int baseWidth = mapStoredWidth(inputs.base, imaging.maxWidth);
  int bands = options.baseFormat == BaseFormat::TrueColor32 ? 4 : 3;
  // Absent overlays stand as null pointers. Georeferenced maps are passed over, because they are
  // warped into place and not stretched to 2:1.
  for (const MapInput *map : {&inputs.base, inputs.overlayOne ? &*inputs.overlayOne : nullptr,
                              inputs.overlayTwo ? &*inputs.overlayTwo : nullptr}) {
    if (map != nullptr && map->image) {
      warnUnlessTwoToOne(*map->image, mapStoredWidth(*map, imaging.maxWidth));
    }
  }
  // Adds up the maps as if all were in memory at once, which is the case when they are read side
  // by side. The strip, the caption, the grid and the shapes are not counted.
  long long cost = readingCost(inputs.base, baseWidth, bands);
  if (inputs.baseOver) {
    cost += readingCost(*inputs.baseOver, baseWidth, 4);
  }
  if (inputs.night) {
    // Warned about here and not in the loop above, because the night map is stored at the base's
    // width instead of one of its own.
    if (inputs.night->image) {
      warnUnlessTwoToOne(*inputs.night->image, baseWidth);
    }
    cost += readingCost(*inputs.night, baseWidth, 3);
  }
  for (const std::optional<MapInput> &overlay : {inputs.overlayOne, inputs.overlayTwo}) {
    if (overlay) {
      cost += readingCost(*overlay, mapStoredWidth(*overlay, imaging.maxWidth), 3);
    }
  }
  // The maps are read side by side when there is room for all of them at
  // once. Side by side, they share libvips' threads: decoding, not
  // resampling, sets the pace, and each thread has its buffers.
  std::vector<StoredImage> images;
  // A single input has nothing to run beside. Half the free memory is left as a margin for an
  // estimate this rough: a cost of 1.5 GiB needs more than 3 GiB to spare.
  if (inputs.paths.size() > 1 && cost < memoryToSpare() / 2) {
    int concurrency = vips_concurrency_get();
    // 16 threads and 3 inputs give each map 5; 4 threads and 3 inputs would give 1, which is
    // raised to 2. The setting holds for the whole process, so it is put back after the attempt.
    vips_concurrency_set(std::max(2, concurrency / int(inputs.paths.size())));
    try {
      images = storedImages(options, inputs, vector, shapes, baseWidth, std::launch::async,
                            progress, stages);
      // Text in the buffer counts as a failure even though nothing was thrown, and the images are
      // dropped so that the reading in sequence takes over.
      if (vips_error_buffer()[0] != '\0') {
        images.clear(); // a failure libvips lost on the way
      }
    } catch (const ToolError &) {
      // libvips keeps one error buffer for all the maps read at once: read
      // one after the other, they say whose failure it was, in its words.
    } catch (const std::bad_alloc &) {
      // One after the other, they need less room at once.
    }
    // Messages of the failed attempt must not mix with those of the second, which reports its own;
    // that one also gets the full number of threads back.
    vips_error_clear();
    vips_concurrency_set(concurrency);
  }
  // Empty covers three cases: side by side was not tried, it threw before images was assigned, or
  // its result was dropped. Here no exception is caught, so a real failure reaches the caller.
  if (images.empty()) {
    images = storedImages(options, inputs, vector, shapes, baseWidth, std::launch::deferred,
                          progress, stages);
  }
  progress.begin(stages.writing);
  // An empty string means success. The error is thrown from here, so that it carries the output's
  // name as the user gave it.
  std::string failure = writeDataFile(target, images);
  if (!failure.empty()) {
    throw ToolError{options.output, failure};
  }
  progress.finish();
  return 0;
}

// Ties the table to the code: optionCount follows BUILD_OPTIONS by itself, so a new row needs no
// count changed, and usesImages must stay true because the readers above depend on libvips.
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
