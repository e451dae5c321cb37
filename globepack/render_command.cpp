#include "render_command.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <unistd.h>
#include <vips/vips8>

#include "data_file_report.h"
#include "frame.h"
#include "headless_gl.h"
#include "input_file.h"
#include "output_file.h"
#include "scene_setup.h"
#include "texture_set.h"
#include "tool_error.h"
#include "view_state.h"
#include "vips_helpers.h"

static std::string sizeProblem(const OptionValue &value, const CommandLine &) {
  for (double side : value.numbers) {
    if (side != std::floor(side) || side < 1 || side > 8192) {
      return "the size is two whole numbers from 1 to 8192, WxH";
    }
  }
  return "";
}

// Turns beyond a full one draw nothing new, and huge ones are lost in the
// viewer's single-precision angles (or overflow them to infinity).
static std::string turnProblem(const OptionValue &value, const CommandLine &) {
  for (double angle : value.numbers) {
    if (std::abs(angle) > 360) {
      return "the turn is two angles from -360 to 360 degrees, X,Y";
    }
  }
  return "";
}

static std::string distanceProblem(const OptionValue &value, const CommandLine &) {
  double distance = value.numbers[0];
  return distance < 2.001 - 1e-9 || distance > 4.601 + 1e-9 ? "the viewer reaches 2.001 to 4.601"
                                                            : "";
}

static std::string slicesProblem(const OptionValue &value, const CommandLine &) {
  return value.numbers[0] < 1 || value.numbers[0] > 100
             ? "the slices are a whole number from 1 to 100"
             : "";
}

// The picture is a PNG: a name promising another kind would mislead whoever opens it.
static std::string pictureNameProblem(const OptionValue &value, const CommandLine &) {
  const std::string &name = value.text;
  bool png = name.size() > 4 && g_ascii_strcasecmp(name.c_str() + name.size() - 4, ".png") == 0;
  return name == "-" || png ? ""
                            : "the picture is a PNG: name it NAME.png (or - for standard output)";
}

static const OptionRow RENDER_OPTIONS[] = {
    {"-o",
     ValueKind::Path,
     "PICTURE.png",
     "the picture to write, a name ending in .png (- for standard output)",
     pictureNameProblem,
     {OptionRule::Required}},
    {"--size", ValueKind::NumberPair, "WxH",
     "its size in pixels (default 480x480, the viewer's window)", sizeProblem},
    {"--turn", ValueKind::NumberPair, "X,Y",
     "the globe turned X degrees about the horizontal axis and Y about the vertical one, as "
     "drags and arrow keys turn it, each from -360 to 360 (default 0,0: longitude 0 faces you)",
     turnProblem},
    {"--distance", ValueKind::Number, "D",
     "how far away the globe is, 2.001 to 4.601 as \"+\" and \"-\" reach (default 2.801)",
     distanceProblem},
    {"--overlay-one", ValueKind::Switch, "", "overlay one switched on, as \"m\" does"},
    {"--overlay-two", ValueKind::Switch, "", "overlay two switched on, as \"k\" does"},
    {"--slices", ValueKind::WholeNumber, "N",
     "the spheres' slices and stacks, 1 to 100 (default 40)", slicesProblem},
    {"--nearest", ValueKind::Switch, "", "nearest texture filtering, as \"n\" does"},
};

struct RenderOptions {
  std::string file, output;
  int width = 480, height = 480;
  float angleX = 0, angleY = 0;
  float distance = -START_VIEW_DISTANCE;
  bool overlayOne = false, overlayTwo = false, nearest = false;
  int slices = 40;
};

static RenderOptions renderOptionsOf(const CommandLine &line) {
  RenderOptions o;
  o.file = line.operand;
  o.output = textOf(line, "-o");
  o.width = int(numberOf(line, "--size", o.width));
  o.height = int(numberOf(line, "--size", o.height, true));
  o.angleX = float(numberOf(line, "--turn", o.angleX));
  o.angleY = float(numberOf(line, "--turn", o.angleY, true));
  o.distance = float(numberOf(line, "--distance", o.distance));
  o.overlayOne = given(line, "--overlay-one");
  o.overlayTwo = given(line, "--overlay-two");
  o.nearest = given(line, "--nearest");
  o.slices = int(numberOf(line, "--slices", o.slices));
  return o;
}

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

// The frame as a PNG, top row first.
static Bytes framePng(int width, int height) {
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
    picture.write_to_buffer(".png", &png, &size, vips::VImage::option()->set("strip", true));
  });
  Bytes bytes(static_cast<uint8_t *>(png), static_cast<uint8_t *>(png) + size);
  g_free(png);
  return bytes;
}

static int runRender(const CommandLine &line) {
  RenderOptions o = renderOptionsOf(line);
  OutputTarget target = resolveOutput(o.output, {o.file}, "the picture");
  // A file that is missing, unreadable or not a regular file is refused
  // before anything is drawn. One the viewer loads with problems is drawn as
  // the viewer shows it, with a warning naming the first problem; the
  // loader then reads the same open file from the start.
  InputFile data = openInputFile(o.file, "a data file");
  std::string problem = inspectDataFile(data.get()).firstProblem();
  rewind(data.get());
  if (!makeOffscreenContext(o.width, o.height)) {
    throw ToolError{"render", "no off-screen GL context (Mesa's EGL, libegl1-mesa)"};
  }
  viewState.sphereSlices = viewState.sphereStacks = o.slices;
  viewState.viewDistance = -o.distance;
  viewState.angleX = o.angleX;
  viewState.angleY = o.angleY;
  viewState.overlayOneOn = o.overlayOne;
  viewState.overlayTwoOn = o.overlayTwo;
  setUpSceneFrom(data.get());
  if (o.nearest) {
    filterAllTextures(GL_NEAREST);
  }
  setProjection(o.width, o.height);
  // The first frame lights the strip with GL's first normal, every later one
  // with the last sphere's: the picture is a later frame, as the viewer shows
  // after any input.
  drawFrame();
  drawFrame();
  glFinish();
  std::string failure = writeOutputFile(target, framePng(o.width, o.height));
  if (!failure.empty()) {
    throw ToolError{o.output, failure};
  }
  if (!problem.empty()) {
    std::cerr << toolErrorLine(o.file,
                               "warning: " + problem + " (the picture shows what the viewer does)");
  }
  return 0;
}

const CommandRow RENDER_COMMAND = {
    "render",
    "FILE",
    "draws a data file as globeview shows it, into a PNG, with no window",
    "Draws the data file FILE as globeview would show it after the same input,\n"
    "without a window (Mesa's software GL), and writes the picture as a PNG.\n",
    "The loader's lines go to standard error. A FILE that is missing, unreadable\n"
    "or not a regular file is refused and nothing is written; one the viewer would\n"
    "load with problems is drawn as the viewer shows it, with a warning on standard\n"
    "error naming the first problem (globepack list FILE tells them all).\n",
    "  globepack render vantor.dat -o earth.png --size 1024x1024 --overlay-one --turn 20,-30\n",
    "globepack render vantor.dat -o earth.png --overlay-one",
    RENDER_OPTIONS,
    std::size(RENDER_OPTIONS),
    true,
    runRender,
};
