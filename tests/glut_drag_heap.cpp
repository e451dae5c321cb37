// The least GLUT program that turns on drags: a window, a motion callback
// that asks for a frame, a frame that clears. "p" prints the heap in use;
// with the argument "plain" the window is sent plain pointer events, as the
// viewer's is. Drags that leave the window and come back show what freeglut
// keeps of the events it is sent.
#include <GL/freeglut.h>
#include <cstdio>
#include <cstring>
#include <malloc.h>

#include "pointer_events.h"

static void display() {
  glClear(GL_COLOR_BUFFER_BIT);
  glutSwapBuffers();
}

static void motion(int, int) {
  glutPostRedisplay();
}

static void mouse(int, int, int, int) {}

static void key(unsigned char key, int, int) {
  if (key == 'p') {
    struct mallinfo2 heap = mallinfo2();
    printf("heap %zu\n", heap.uordblks + heap.hblkhd);
  }
}

int main(int argc, char **argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
  glutInitWindowSize(200, 200);
  glutCreateWindow("glut_drag_heap");
  if (argc > 1 && strcmp(argv[1], "plain") == 0) {
    usePlainPointerEvents();
  }
  glutDisplayFunc(display);
  glutMouseFunc(mouse);
  glutMotionFunc(motion);
  glutKeyboardFunc(key);
  printf("Ready!\n");
  glutMainLoop();
  return 0;
}
