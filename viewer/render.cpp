/*
 * Wraps the GL-only drawing in GLUT's window work: pending resize, buffer swap.
 */
#include "render.h"

#include <GL/freeglut.h>

#include "frame.h"
#include "input.h"

void reshapeView(int width, int height) {
  finishLeavingFullScreen();
  setProjection(width, height);
}

void displayScene() {
  drawFrame();
  glutSwapBuffers();
}
