#include "render_command.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <unistd.h>
#include <vips/vips8>

#include "data_file_input.h"
#include "data_file_report.h"
#include "frame.h"
#include "headless_gl.h"
#include "output_file.h"
#include "progress.h"
#include "quiet_option.h"
#include "scene_setup.h"
#include "texture_set.h"
#include "tool_error.h"
#include "view_state.h"
#include "viewer_constants.h"
#include "vips_helpers.h"

struct RenderOptions {
  std::string file, output;
  int size[2];   // width and height
  float turn[2]; // degrees about the horizontal axis, then about the vertical one
  float distance;
  bool overlayOne, overlayTwo, nearest;
  int slices;
  bool quiet;
};

static std::string sizeProblem(const OptionValue &value) {
  for (double side : value.numbers) {
    if (side != std::floor(side)) {
      return "the size is two whole numbers, WxH";
    }
  }
  return "";
}

// The picture's kind, as libvips names it by a file's ending, or null.
static const char *pictureKindOf(const std::string &name) {
  static const char *const ENDINGS[][2] = {{".png", ".png"},   {".jpg", ".jpg"}, {".jpeg", ".jpg"},
                                           {".webp", ".webp"}, {".tif", ".tif"}, {".tiff", ".tif"}};
  if (name == "-") {
    return ".png";
  }
  for (const auto &[ending, kind] : ENDINGS) {
    size_t length = strlen(ending);
    if (name.size() > length &&
        g_ascii_strcasecmp(name.c_str() + name.size() - length, ending) == 0) {
      return kind;
    }
  }
  return nullptr;
}

// The picture's kind is its name's: a name promising none would mislead whoever opens it.
static std::string pictureNameProblem(const OptionValue &value) {
  return pictureKindOf(value.text) != nullptr
             ? ""
             : "name the picture by its kind: .png, .jpg, .webp or .tif (or - for a PNG on "
               "standard output)";
}

static const OptionRow RENDER_OPTIONS[] = {
    {.name = "-o",
     .kind = ValueKind::Path,
     .placeholder = "PICTURE",
     .help = "the picture to write, PNG, JPEG, WebP or TIFF by its name's ending (.png, .jpg, "
             ".webp, .tif; - for a PNG on standard output)",
     .store = into<&RenderOptions::output>(),
     .check = checkBy<pictureNameProblem>,
     .relation = {OptionRule::Required}},
    {.name = "--size",
     .kind = ValueKind::NumberPair,
     .placeholder = "WxH",
     .help = "its size in pixels (the default is the viewer's window)",
     .store = into<&RenderOptions::size>(),
     .byDefault = {WINDOW_SIZE_AT_START, WINDOW_SIZE_AT_START},
     .range = {1, 8192},
     .check = checkBy<sizeProblem>},
    // Turns beyond a full one draw nothing new, and huge ones are lost in the
    // viewer's single-precision angles (or overflow them to infinity).
    {.name = "--turn",
     .kind = ValueKind::NumberPair,
     .placeholder = "X,Y",
     .help = "the globe turned X degrees about the horizontal axis and Y about the vertical one, "
             "as drags and arrow keys turn it (0,0: longitude 0 faces you)",
     .store = into<&RenderOptions::turn>(),
     .byDefault = {0, 0},
     .range = {-360, 360}},
    {.name = "--distance",
     .kind = ValueKind::Number,
     .placeholder = "D",
     .help = "how far away the globe is, as \"+\" and \"-\" reach",
     .store = into<&RenderOptions::distance>(),
     .byDefault = -double(START_VIEW_DISTANCE),
     .range = {-double(NEAREST_VIEW_DISTANCE), -double(FARTHEST_VIEW_DISTANCE)}},
    {.name = "--overlay-one",
     .kind = ValueKind::Switch,
     .placeholder = "",
     .help = "overlay one switched on, as \"m\" does",
     .store = into<&RenderOptions::overlayOne>()},
    {.name = "--overlay-two",
     .kind = ValueKind::Switch,
     .placeholder = "",
     .help = "overlay two switched on, as \"k\" does",
     .store = into<&RenderOptions::overlayTwo>()},
    {.name = "--slices",
     .kind = ValueKind::WholeNumber,
     .placeholder = "N",
     .help = "the spheres' slices and stacks",
     .store = into<&RenderOptions::slices>(),
     .byDefault = SPHERE_SLICES_AT_START,
     .range = {FEWEST_SPHERE_SLICES, MOST_SPHERE_SLICES}},
    {.name = "--nearest",
     .kind = ValueKind::Switch,
     .placeholder = "",
     .help = "nearest texture filtering, as \"n\" does",
     .store = into<&RenderOptions::nearest>()},
    quietOption<&RenderOptions::quiet>(),
};

// Runs the viewer's own set-up with the data file's open stream, its lines
// sent to standard error.
static void setUpSceneFrom(FILE *data) {
  fflush(stdout);
  int console = dup(1);
  dup2(2, 1);
  prepareScene();
  loadTextureSetFromStream(data);
  fflush(stdout);
  if (console >= 0) {
    dup2(console, 1);
    close(console);
  } else {
    close(1); // standard output was closed to begin with
  }
}

// The frame as a picture of the kind (".png", ".jpg", ...), top row first.
static Bytes framePicture(int width, int height, const char *kind) {
  Bytes pixels(size_t(width) * size_t(height) * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  vips::VImage picture =
      vips::VImage::new_from_memory(pixels.data(), pixels.size(), width, height, 3,
                                    VIPS_FORMAT_UCHAR)
          .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
          .flip(VIPS_DIRECTION_VERTICAL); // GL's rows start at the bottom
  size_t size = 0;
  void *png = nullptr;
  orToolError("render", [&] {
    picture.write_to_buffer(kind, &png, &size, vips::VImage::option()->set("strip", true));
  });
  Bytes bytes(static_cast<uint8_t *>(png), static_cast<uint8_t *>(png) + size);
  g_free(png);
  return bytes;
}

static int runRender(const RenderOptions &o) {
  std::string pictureName = o.output == "-" ? "standard output" : o.output;
  Progress progress(progressStyleOf(o.quiet, o.output == "-"),
                    {"reading " + o.file, "drawing", "writing " + pictureName});
  progress.begin(0);
  OutputTarget target = resolveOutput(o.output, {o.file}, "the picture");
  // A file that is missing, unreadable, not a regular file or not a data
  // file at all (not one image the viewer loads) is refused before anything
  // is drawn. One the viewer loads with problems is drawn as the viewer
  // shows it, with a warning naming the first problem; the loader then reads
  // the same open file from the start.
  DataFileInput data = openDataFile(o.file);
  DataFileReport report = inspectDataFile(data.stream());
  if (report.loadedSlots() == 0) {
    throw ToolError{o.file, "is not a data file: the viewer loads none of its images (" +
                                report.firstProblem() + ")"};
  }
  std::string problem = report.firstProblem();
  rewind(data.stream());
  int width = o.size[0], height = o.size[1];
  if (!makeOffscreenContext(width, height)) {
    throw ToolError{"render", "no off-screen GL context (Mesa's EGL, libegl1-mesa)"};
  }
  viewState.sphereSlices = viewState.sphereStacks = o.slices;
  viewState.viewDistance = -o.distance;
  viewState.angleX = o.turn[0];
  viewState.angleY = o.turn[1];
  viewState.overlayOneOn = o.overlayOne;
  viewState.overlayTwoOn = o.overlayTwo;
  if (report.loadedSlots() < DATA_FILE_IMAGES) {
    progress.clearLine(); // the viewer's own lines about the slots it refuses stand alone
  }
  setUpSceneFrom(data.stream());
  if (o.nearest) {
    filterAllTextures(GL_NEAREST);
  }
  setProjection(width, height);
  progress.begin(1);
  // The first frame lights the strip with GL's first normal, every later one
  // with the last sphere's: the picture is a later frame, as the viewer shows
  // after any input.
  drawFrame();
  drawFrame();
  glFinish();
  progress.begin(2);
  std::string failure =
      writeOutputFile(target, framePicture(width, height, pictureKindOf(o.output)));
  if (!failure.empty()) {
    throw ToolError{o.output, failure};
  }
  progress.finish();
  if (!problem.empty()) {
    std::cerr << toolErrorLine(o.file,
                               "warning: " + problem + " (the picture shows what the viewer does)");
  }
  return 0;
}

const CommandRow RENDER_COMMAND = {
    .name = "render",
    .operand = "FILE",
    .severalOperands = false,
    .operands = into<&RenderOptions::file>(),
    .summary = "draws a data file as globeview shows it, into a picture, with no window",
    .description =
        "Draws the data file FILE (or its compact form) as globeview would show it after\n"
        "the same input, without a window (Mesa's software GL), and writes the picture as\n"
        "a PNG, JPEG, WebP or TIFF, by the name's ending.\n",
    .notes = "The loader's lines go to standard error. A FILE that is missing, unreadable,\n"
             "not a regular file or not a data file at all (the viewer loads none of its\n"
             "images) is refused and nothing is written; one the viewer would load with\n"
             "problems is drawn as the viewer shows it, with a warning on standard error\n"
             "naming the first problem (globepack list FILE tells them all).\n",
    .example =
        "  globepack render vantor.dat -o earth.png --size 1024x1024 --overlay-one --turn 20,-30\n",
    .briefExample = "globepack render vantor.dat -o earth.png --overlay-one",
    .options = RENDER_OPTIONS,
    .optionCount = std::size(RENDER_OPTIONS),
    .usesImages = true,
    .run = runWith<RenderOptions, runRender>,
};
