// Frames at 480 x 480 with all layers on, drawn by the viewer's own
// displayScene (a new quadric around every sphere, as it must), against the
// same geometry compiled once into a display list; frames per second and CPU
// time per frame (every thread of the process, the renderer's included).
// Needs an X server (DISPLAY) and the default data.
//
//   bench_frames DATA_DIR [--threads N] [--frames N per block]
#include <GL/freeglut.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include "bench_common.h"
#include "frame.h"
#include "render.h"
#include "scene_setup.h"
#include "view_state.h"

struct FrameCost {
  double wallMs, cpuMs;
};

template <typename Draw> static FrameCost timeFrames(int frames, Draw draw) {
  double wall = nowMs(), cpu = cpuMs();
  for (int i = 0; i < frames; i++) {
    draw();
    glFinish();
  }
  return {(nowMs() - wall) / frames, (cpuMs() - cpu) / frames};
}

// Blocks of frames of each kind in turn, so that both meet the same noise;
// the medians of the blocks' means.
template <typename Ours, typename Floor>
static std::pair<FrameCost, FrameCost> compareFrames(int frames, Ours ours, Floor floor) {
  timeFrames(5, ours); // warm up: textures resident, code paths compiled
  timeFrames(5, floor);
  std::vector<double> oursWall, oursCpu, floorWall, floorCpu;
  for (int block = 0; block < 9; block++) {
    FrameCost a = timeFrames(frames, ours), b = timeFrames(frames, floor);
    oursWall.push_back(a.wallMs), oursCpu.push_back(a.cpuMs);
    floorWall.push_back(b.wallMs), floorCpu.push_back(b.cpuMs);
  }
  return {{median(oursWall), median(oursCpu)}, {median(floorWall), median(floorCpu)}};
}

// The frame's geometry, as displayScene and drawGlobeLayer issue it, in one list.
static GLuint compileScene() {
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glDisable(GL_BLEND);
  drawStrip();
  drawGlobeLayer(TEX_BASE);
  glEnable(GL_BLEND);
  drawGlobeLayer(TEX_OVERLAY_TWO);
  glEnable(GL_BLEND);
  drawGlobeLayer(TEX_OVERLAY_ONE);
  glEndList();
  return list;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bench_frames DATA_DIR [--threads N] [--frames N]\n");
    return 1;
  }
  std::string threads = "default";
  int frames = 20;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--threads") {
      threads = argv[i + 1];
      setenv("LP_NUM_THREADS", argv[i + 1], 1); // read when the driver loads
    } else if (std::string(argv[i]) == "--frames") {
      frames = atoi(argv[i + 1]);
    }
  }
  if (chdir(argv[1]) != 0) {
    perror(argv[1]);
    return 1;
  }
  int glutArgc = 1;
  char name[] = "bench_frames";
  char *glutArgv[] = {name, nullptr};
  glutInit(&glutArgc, glutArgv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
  glutInitWindowSize(480, 480);
  glutCreateWindow(name);
  fflush(stdout);
  int console = dup(1); // the set-up's lines are not the benchmark's
  int discard = open("/dev/null", O_WRONLY);
  if (discard < 0 || dup2(discard, 1) < 0) {
    perror("bench_frames: /dev/null");
    exit(1);
  }
  close(discard);
  initScene();
  fflush(stdout);
  dup2(console, 1);
  close(console);
  viewState.overlayOneOn = viewState.overlayTwoOn = 1;
  viewState.angleY = 30;
  viewState.angleX = 20;
  reshapeView(480, 480);
  printHeader("frames at 480 x 480, all layers on, renderer threads " + threads +
              " (median of 9 blocks of " + std::to_string(frames) + " frames)");
  for (int slices : {40, 100}) {
    viewState.sphereSlices = viewState.sphereStacks = slices;
    GLuint list = compileScene();
    auto [ours, floor] = compareFrames(frames, displayScene, [&] {
      glClear(GL_COLOR_BUFFER_BIT);
      glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
      glPushMatrix();
      glTranslatef(0, 0, viewState.viewDistance);
      glRotatef(viewState.angleX, 1, 0, 0);
      glRotatef(viewState.angleY, 0, 1, 0);
      glCallList(list);
      glPopMatrix();
      glutSwapBuffers();
    });
    glDeleteLists(list, 1);
    std::string at = std::to_string(slices) + " slices";
    printRow("frames per second, " + at, 1000 / ours.wallMs, 1000 / floor.wallMs, "/s",
             slices == 40 ? ">= 0.95" : "");
    printRow("CPU per frame, " + at, ours.cpuMs, floor.cpuMs, "ms", slices == 40 ? "<= 1.1" : "");
  }
  return 0;
}
