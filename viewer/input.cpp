#include "input.h"

#include <GL/freeglut.h>

#include "teximage.h"
#include "texture_set.h"
#include "view_state.h"
#include "viewer_constants.h"

void handleMouse(int button, int state, int x, int y) {
  if (button != GLUT_LEFT_BUTTON) {
    return;
  }
  if (state == GLUT_DOWN) {
    viewState.dragging = 1;
    viewState.lastPointerX = x;
    viewState.lastPointerY = y;
  } else if (state == GLUT_UP) {
    viewState.dragging = 0;
  }
}

void handleMotion(int x, int y) {
  if (!viewState.dragging) {
    return;
  }
  // Integer differences, scaled in double precision, added to the float angles.
  viewState.angleY += (x - viewState.lastPointerX) * 0.2;
  viewState.angleX += (y - viewState.lastPointerY) * 0.2;
  viewState.lastPointerX = x;
  viewState.lastPointerY = y;
  glutPostRedisplay();
}

static const unsigned char KEY_ESCAPE = 27;
static const int WINDOWED_SIZE = 500;

// freeglut leaves full screen by giving the window back the size it had
// before, once the current handlers are done: a size asked for in the same
// round is undone. So the 500 x 500 size is asked for when the restored size
// has arrived, from the reshape callback.
static int windowedSizePending = 0;

static void showWindowed() {
  if (glutGet(GLUT_FULL_SCREEN)) {
    glutLeaveFullScreen();
    windowedSizePending = 1;
  } else {
    glutReshapeWindow(WINDOWED_SIZE, WINDOWED_SIZE);
  }
}

static void showFullScreen() {
  windowedSizePending = 0;
  glutFullScreen();
}

void finishLeavingFullScreen() {
  if (windowedSizePending && !glutGet(GLUT_FULL_SCREEN)) {
    windowedSizePending = 0;
    glutReshapeWindow(WINDOWED_SIZE, WINDOWED_SIZE);
  }
}

void handleKey(unsigned char key, int, int) {
  switch (key) {
  case KEY_ESCAPE:
  case 'w':
    showWindowed();
    break;
  case '+':
    if (viewState.viewDistance < NEAREST_DISTANCE_TO_STEP) {
      viewState.viewDistance += DISTANCE_STEP;
      glutPostRedisplay();
    }
    break;
  case '-':
    if (viewState.viewDistance > FARTHEST_DISTANCE_TO_STEP) {
      viewState.viewDistance -= DISTANCE_STEP;
      glutPostRedisplay();
    }
    break;
  case 'f':
    showFullScreen();
    break;
  case 'k':
  case 'q':
    viewState.overlayTwoOn = !viewState.overlayTwoOn;
    glutPostRedisplay();
    break;
  case 'm':
    viewState.overlayOneOn = !viewState.overlayOneOn;
    glutPostRedisplay();
    break;
  case 'l':
    filterAllTextures(GL_LINEAR); // shows at the next frame something else causes
    break;
  case 'n':
    filterAllTextures(GL_NEAREST);
    break;
  default:
    break;
  }
}

// One correction of each kind: an angle far outside the range needs several keys.
static void bringIntoOneTurn(float *angle) {
  if (*angle < 0) {
    *angle += 360;
  }
  if (*angle > 360) {
    *angle -= 360;
  }
}

static const float ARROW_STEP_DEGREES = 18;

void handleSpecialKey(int key, int, int) {
  switch (key) {
  case GLUT_KEY_LEFT:
    viewState.angleY += ARROW_STEP_DEGREES;
    break;
  case GLUT_KEY_UP:
    viewState.angleX += ARROW_STEP_DEGREES;
    break;
  case GLUT_KEY_RIGHT:
    viewState.angleY -= ARROW_STEP_DEGREES;
    break;
  case GLUT_KEY_DOWN:
    viewState.angleX -= ARROW_STEP_DEGREES;
    break;
  default:
    break;
  }
  bringIntoOneTurn(&viewState.angleY);
  bringIntoOneTurn(&viewState.angleX);
  glutPostRedisplay();
}
