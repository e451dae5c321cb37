// GoogleTest before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "gl_window.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <unistd.h>

#include "texture_set.h"
#include "xserver.h"

static Window windowId = 0;
static int displayCalls = 0;

static void countDisplay() {
  displayCalls++;
}

void openTestWindow() {
  if (windowId != 0) {
    return;
  }
  startPrivateXServer();
  int argc = 1;
  char name[] = "globeview-test";
  char *argv[] = {name, nullptr};
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
  glutInitWindowSize(480, 480);
  glutInitWindowPosition(0, 0); // wholly on screen, for screenshots
  glutCreateWindow(name);
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
  glutDisplayFunc(countDisplay);
  windowId = glXGetCurrentDrawable();
  processGlutEvents();
}

Window testWindowId() {
  return windowId;
}

int displayCallbackCount() {
  return displayCalls;
}

void processGlutEvents() {
  // The round trip of XSync brings in the server's answers to the first round.
  glutMainLoopEvent();
  XSync(glXGetCurrentDisplay(), False);
  glutMainLoopEvent();
}

// Runs load into fresh textures and records; returns what it printed.
static std::string loadFreshTextureSet(void (*load)(FILE *), FILE *stream) {
  for (ImageRecord &record : slotImages) {
    record = ImageRecord{};
  }
  // The viewer generates its names once; a test loading set after set gives the old ones back.
  glDeleteTextures(DATA_FILE_IMAGES, viewState.globeTextures);
  glGenTextures(DATA_FILE_IMAGES, viewState.globeTextures);
  testing::internal::CaptureStdout();
  load(stream);
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

std::string loadTextureSetFrom(const std::string &dir) {
  EXPECT_EQ(chdir(dir.c_str()), 0);
  return loadFreshTextureSet([](FILE *) { loadTextureSet(); }, nullptr);
}

std::string loadTextureSetFromStreamOf(FILE *stream) {
  return loadFreshTextureSet(loadTextureSetFromStream, stream);
}
