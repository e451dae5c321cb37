// The native viewer's side of the web page's tests: runs the real program
// under a private Xvfb in a folder, sends it input, and writes its last
// picture and its console lines, for the page to be held against.
//
//   native_picture FOLDER OUT [STEP...] [-- ARG...]
//
// STEP is key:NAME (an X key name: m, Left, plus) or drag:X0,Y0,X1,Y1 (a
// left-button drag in window pixels). Writes OUT.png and OUT.txt.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "screen.h"
#include "viewer_run.h"
#include "xserver.h"

static int fail(const std::string &message) {
  fprintf(stderr, "native_picture: %s\n", message.c_str());
  return 1;
}

static void sendStep(const ViewerRun &run, const std::string &step) {
  std::string window = std::to_string(run.window);
  if (step.rfind("key:", 0) == 0) {
    xdotool({"key", "--clearmodifiers", step.substr(4)});
    return;
  }
  int x0, y0, x1, y1;
  sscanf(step.c_str(), "drag:%d,%d,%d,%d", &x0, &y0, &x1, &y1);
  xdotool({"mousemove", "--window", window, std::to_string(x0), std::to_string(y0), "mousedown",
           "1", "mousemove", "--window", window, std::to_string(x1), std::to_string(y1), "mouseup",
           "1"});
}

static bool isStep(const std::string &step) {
  int x0, y0, x1, y1;
  return (step.rfind("key:", 0) == 0 && step.size() > 4) ||
         sscanf(step.c_str(), "drag:%d,%d,%d,%d", &x0, &y0, &x1, &y1) == 4;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    return fail("usage: native_picture FOLDER OUT [STEP...] [-- ARG...]");
  }
  std::string folder = argv[1], out = argv[2];
  std::vector<std::string> steps, args;
  int at = 3;
  for (; at < argc && std::string(argv[at]) != "--"; at++) {
    if (!isStep(argv[at])) {
      return fail(std::string("not a step: ") + argv[at]);
    }
    steps.push_back(argv[at]);
  }
  for (at++; at < argc; at++) {
    args.push_back(argv[at]);
  }
  // Placed on screen from the start, the window is drawn once before any
  // input, as the page draws its canvas: moving it would draw it again.
  args.insert(args.end(), {"-geometry", "+0+0"});
  startPrivateXServer();
  ViewerRun run;
  if (!startViewer(run, folder, args)) {
    return fail("the viewer did not come up: " + run.process.output);
  }
  xdotool({"windowfocus", "--sync", std::to_string(run.window)});
  Image picture = grabSettled(run.window);
  for (const std::string &step : steps) {
    sendStep(run, step);
    // Some steps change nothing on screen until a later one redraws.
    picture = grabChanged(run.window, picture, 1500);
  }
  drainOutput(run.process, 200);
  savePng(picture, out + ".png");
  std::ofstream(out + ".txt", std::ios::binary) << run.process.output;
  return 0;
}
