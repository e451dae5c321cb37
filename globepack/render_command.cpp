#include "render_command.h"

#include <GL/gl.h>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <unistd.h>
#include <vips/vips8>

#include "data_file_report.h"
#include "frame.h"
#include "headless_gl.h"
#include "input_file.h"
#include "option_values.h"
#include "output_file.h"
#include "scene_setup.h"
#include "texture_set.h"
#include "tool_error.h"
#include "view_state.h"
#include "vips_helpers.h"

const char RENDER_USAGE[] =
    "usage: globepack render FILE -o PICTURE.png [--size WxH] [--turn X,Y] [--distance D]\n"
    "                        [--overlay-one] [--overlay-two] [--slices N] [--nearest]\n"
    "\n"
    "Draws the data file FILE as globeview would show it after the same input,\n"
    "without a window (Mesa's software GL), and writes the picture as a PNG.\n"
    "\n"
    "  -o PICTURE.png   the picture to write\n"
    "  --size WxH       its size in pixels (default 480x480, the viewer's window)\n"
    "  --turn X,Y       the globe turned X degrees about the horizontal axis and\n"
    "                   Y about the vertical one, as drags and arrow keys turn it\n"
    "                   (default 0,0: longitude 0 faces you)\n"
    "  --distance D     how far away the globe is, 2.001 to 4.601 as \"+\" and \"-\"\n"
    "                   reach (default 2.801)\n"
    "  --overlay-one    overlay one switched on, as \"m\" does\n"
    "  --overlay-two    overlay two switched on, as \"k\" does\n"
    "  --slices N       the spheres' slices and stacks, 1 to 100 (default 40)\n"
    "  --nearest        nearest texture filtering, as \"n\" does\n"
    "\n"
    "The loader's lines go to standard error; the exit status is 1 when the\n"
    "viewer would not load FILE cleanly (the picture is written all the same).\n"
    "\n"
    "example:\n"
    "  globepack render vantor.dat -o earth.png --size 1024x1024 --overlay-one --turn 20,-30\n";

struct RenderOptions {
  std::string file, output;
  int width = 480, height = 480;
  float angleX = 0, angleY = 0;
  float distance = -START_VIEW_DISTANCE;
  bool overlayOne = false, overlayTwo = false, nearest = false;
  int slices = 40;
};

// "A<separator>B" as two numbers.
static std::pair<double, double> parsePair(const std::string &option, const std::string &text,
                                           char separator) {
  size_t at = text.find(separator);
  if (at == std::string::npos) {
    throw ToolError{option + " " + text, std::string("needs two numbers: A") + separator + "B"};
  }
  try {
    return {parseNumber(option, text.substr(0, at)), parseNumber(option, text.substr(at + 1))};
  } catch (const ToolError &) {
    throw ToolError{option + " " + text, std::string("needs two numbers: A") + separator + "B"};
  }
}

static void parseSize(RenderOptions &o, const std::string &option, const std::string &value) {
  auto [width, height] = parsePair(option, value, 'x');
  if (width != std::floor(width) || height != std::floor(height) || width < 1 || height < 1 ||
      width > 8192 || height > 8192) {
    throw ToolError{option + " " + value, "the size is two whole numbers from 1 to 8192, WxH"};
  }
  o.width = int(width);
  o.height = int(height);
}

static RenderOptions parseRenderOptions(const std::vector<std::string> &args) {
  RenderOptions o;
  std::set<std::string> given;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string &option = args[i];
    if (!option.empty() && option[0] != '-') {
      if (!o.file.empty()) {
        throw ToolError{option, "one data file at a time"};
      }
      o.file = option;
      continue;
    }
    if (!given.insert(option).second) {
      throw ToolError{option, "given twice"};
    }
    if (option == "--overlay-one" || option == "--overlay-two" || option == "--nearest") {
      (option == "--overlay-one"   ? o.overlayOne
       : option == "--overlay-two" ? o.overlayTwo
                                   : o.nearest) = true;
      continue;
    }
    bool takesValue = option == "-o" || option == "--size" || option == "--turn" ||
                      option == "--distance" || option == "--slices";
    if (!takesValue) {
      throw ToolError{option.empty() ? "\"\"" : option,
                      "unknown option (globepack render --help lists them)"};
    }
    if (i + 1 == args.size() || args[i + 1].empty()) {
      throw ToolError{option, "needs a value"};
    }
    const std::string &value = args[++i];
    if (option == "-o") {
      o.output = value;
    } else if (option == "--size") {
      parseSize(o, option, value);
    } else if (option == "--turn") {
      auto [x, y] = parsePair(option, value, ',');
      o.angleX = float(x);
      o.angleY = float(y);
    } else if (option == "--distance") {
      double distance = parseNumber(option, value);
      if (distance < 2.001 - 1e-9 || distance > 4.601 + 1e-9) {
        throw ToolError{option + " " + value, "the viewer reaches 2.001 to 4.601"};
      }
      o.distance = float(distance);
    } else {
      double slices = parseNumber(option, value);
      if (slices != std::floor(slices) || slices < 1 || slices > 100) {
        throw ToolError{option + " " + value, "the slices are a whole number from 1 to 100"};
      }
      o.slices = int(slices);
    }
  }
  if (o.file.empty()) {
    throw ToolError{"render", "needs a data FILE"};
  }
  if (o.output.empty()) {
    throw ToolError{"render", "-o PICTURE.png is required"};
  }
  return o;
}

// Runs the viewer's own set-up with the data file's open stream (null when it
// did not open: the viewer's line for a missing file), its lines sent to
// standard error.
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

int runRender(const std::vector<std::string> &args) {
  RenderOptions o = parseRenderOptions(args);
  OutputTarget target = resolveOutput(o.output, {o.file});
  // What the viewer makes of the file decides the exit status; its loader
  // then reads the same open file from the start.
  InputFile data;
  std::string problem;
  try {
    data = openInputFile(o.file, "a data file");
    problem = inspectDataFile(data.get()).firstProblem();
    rewind(data.get());
  } catch (const ToolError &error) {
    problem = error.reason; // the viewer shows the globe untextured, and so does the picture
  }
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
    std::cerr << "globepack: " << o.file << ": " << problem
              << " (the picture shows what the viewer would)\n";
    return 1;
  }
  return 0;
}
