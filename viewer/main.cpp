// globeview: a lit, textured globe with two overlay spheres and a strip,
// turned with the mouse and the keyboard. The textures come from
// "vantor.dat" in the working directory.
#include <GL/freeglut.h>
#include <cstdio>

#include "arguments.h"
#include "input.h"
#include "pointer_events.h"
#include "render.h"
#include "scene_setup.h"
#include "viewer_constants.h"

int main(int argc, char **argv) {
  // Every console line must show the moment it is printed, on a pipe or a file as well.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  scanArguments(argc, argv); // GLUT's own options and their operands are scanned too
  printf("Loading, please wait...\n");
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
  glutInitWindowSize(WINDOW_SIZE_AT_START,
                     WINDOW_SIZE_AT_START); // after glutInit, so it wins over a -geometry size
  glutCreateWindow(argv[0]);
  usePlainPointerEvents();
  initScene();
  printf("Ready!\n");
  glutReshapeFunc(reshapeView);
  glutMouseFunc(handleMouse);
  glutMotionFunc(handleMotion);
  glutKeyboardFunc(handleKey);
  glutSpecialFunc(handleSpecialKey);
  glutDisplayFunc(displayScene);
  glutMainLoop();
  return 0;
}
