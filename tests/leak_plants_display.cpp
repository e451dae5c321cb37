// Loses one object of its own beside a library whose kept blocks the leak
// checks let pass, as the viewer would:
//   leak_plants_display CASE
// Every run does the libraries' work: frames of a GLUT window on the X server
// in DISPLAY, the first drawing a texture uploaded to Mesa. CASE names the one
// loss (control, gl-upload or glut-display), or none, or all of them.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <cstring>

#include "leak_plants.h"

// A texture uploaded from a block of ours and drawn by the driver.
__attribute__((noinline)) static void drawTexture() {
  auto *pixels = static_cast<unsigned char *>(malloc(16 * 16 * 3));
  memset(pixels, 200, 16 * 16 * 3);
  GLuint texture;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 16, 16, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  glEnable(GL_TEXTURE_2D);
  glClear(GL_COLOR_BUFFER_BIT);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(-1, -1);
  glTexCoord2f(1, 0), glVertex2f(1, -1);
  glTexCoord2f(1, 1), glVertex2f(1, 1);
  glTexCoord2f(0, 1), glVertex2f(-1, 1);
  glEnd();
  if (losing("gl-upload")) {
    letGo(pixels);
  } else {
    free(pixels);
  }
}

static int framesDrawn = 0;

__attribute__((noinline)) static void loseAFrameBlock() {
  letGo(calloc(1, 188));
}

static void displayFrame() {
  glClear(GL_COLOR_BUFFER_BIT);
  if (framesDrawn++ == 0) {
    drawTexture();
    if (losing("glut-display")) {
      loseAFrameBlock();
    }
  }
  glutSwapBuffers();
}

// A few frames of a GLUT window, drawn from freeglut's event loop.
static void showWindow(char *programName) {
  int argc = 1;
  char *argv[] = {programName, nullptr};
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
  glutInitWindowSize(64, 64);
  glutCreateWindow("leak_plants_display");
  glutDisplayFunc(displayFrame);
  for (int i = 0; i < 200 && framesDrawn < 3; i++) {
    glutPostRedisplay();
    glutMainLoopEvent();
  }
  glutExit();
}

int main(int argc, char **argv) {
  if (!takeCase(argc, argv, {"control", "gl-upload", "glut-display"},
                "leak_plants_display none|all|control|gl-upload|glut-display") ||
      argc != 2) {
    return 2;
  }
  if (losing("control")) {
    loseABlock();
  }
  showWindow(argv[0]);
  return 0;
}
