// GLUT as the viewer calls it, for the browser: the calls, callbacks and
// constants it uses, with the desktop freeglut's values. web/glut.cpp
// implements them over the page's canvas and its events.
#pragma once

#include <GL/gl.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GLUT_RGB 0x0000
#define GLUT_DOUBLE 0x0002

#define GLUT_LEFT_BUTTON 0x0000
#define GLUT_MIDDLE_BUTTON 0x0001
#define GLUT_RIGHT_BUTTON 0x0002
#define GLUT_DOWN 0x0000
#define GLUT_UP 0x0001

#define GLUT_KEY_F1 0x0001 // F1 to F12 follow one by one
#define GLUT_KEY_LEFT 0x0064
#define GLUT_KEY_UP 0x0065
#define GLUT_KEY_RIGHT 0x0066
#define GLUT_KEY_DOWN 0x0067
#define GLUT_KEY_PAGE_UP 0x0068
#define GLUT_KEY_PAGE_DOWN 0x0069
#define GLUT_KEY_HOME 0x006A
#define GLUT_KEY_END 0x006B
#define GLUT_KEY_INSERT 0x006C

// glutGet's questions.
#define GLUT_WINDOW_WIDTH 0x0066
#define GLUT_WINDOW_HEIGHT 0x0067
#define GLUT_FULL_SCREEN 0x01FF

void glutInit(int *argc, char **argv);
void glutInitDisplayMode(unsigned int mode);
void glutInitWindowSize(int width, int height);
// The page has one window, its canvas; the title becomes the page's title.
int glutCreateWindow(const char *title);

void glutDisplayFunc(void (*callback)(void));
void glutReshapeFunc(void (*callback)(int width, int height));
void glutKeyboardFunc(void (*callback)(unsigned char key, int x, int y));
void glutSpecialFunc(void (*callback)(int key, int x, int y));
void glutMouseFunc(void (*callback)(int button, int state, int x, int y));
void glutMotionFunc(void (*callback)(int x, int y));

void glutPostRedisplay(void);
void glutSwapBuffers(void);
void glutReshapeWindow(int width, int height);
void glutFullScreen(void);
void glutLeaveFullScreen(void);
int glutGet(GLenum question);

// Returns to the browser; the callbacks then run from its events and frames.
void glutMainLoop(void);

#ifdef __cplusplus
}
#endif
