/* The start-up floor: a minimal GLUT program that does the viewer's GL and
 * GLU work from the same data file and nothing else. It reads the four
 * images with one fread each, builds their mipmaps as they are stored (no
 * reordering, no checks), and draws the strip and three spheres once. */
#include <GL/freeglut.h>
#include <GL/glu.h>
#include <stdio.h>
#include <stdlib.h>

static GLuint textures[4];

static void upload(FILE *file) {
  unsigned char header[18];
  if (fread(header, 1, 18, file) != 18) {
    exit(1);
  }
  int width = header[12] | header[13] << 8, height = header[14] | header[15] << 8;
  int bytes = header[16] / 8;
  size_t size = (size_t)width * height * bytes;
  unsigned char *pixels = malloc(size);
  if (pixels == NULL || fread(pixels, 1, size, file) != size) {
    exit(1);
  }
  GLenum format = bytes == 3 ? GL_RGB : bytes == 4 ? GL_RGBA : GL_LUMINANCE;
  gluBuild2DMipmaps(GL_TEXTURE_2D, format, width, height, format, GL_UNSIGNED_BYTE, pixels);
  free(pixels);
}

static void sphere(int texture, float angle, float x, float y) {
  glPushMatrix();
  glRotatef(angle, x, y, 0);
  glBindTexture(GL_TEXTURE_2D, textures[texture]);
  GLUquadric *quadric = gluNewQuadric();
  gluQuadricTexture(quadric, GL_TRUE);
  gluQuadricNormals(quadric, GLU_SMOOTH);
  gluSphere(quadric, 1.0, 40, 40);
  gluDeleteQuadric(quadric);
  glPopMatrix();
}

static void display(void) {
  glClear(GL_COLOR_BUFFER_BIT);
  glPushMatrix();
  glTranslatef(0, 0, -2.801f);
  glBindTexture(GL_TEXTURE_2D, textures[3]);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 1), glVertex3f(-1.15f, -1.15f, 0);
  glTexCoord2f(1, 1), glVertex3f(1.15f, -1.15f, 0);
  glTexCoord2f(1, 0), glVertex3f(1.15f, -1.0f, 0);
  glTexCoord2f(0, 0), glVertex3f(-1.15f, -1.0f, 0);
  glEnd();
  sphere(0, -90, 1, 0);
  sphere(2, -44.7f, 1, -1.64f);
  sphere(1, -92.3f, 1, 0.18f);
  glPopMatrix();
  glutSwapBuffers();
}

static void reshape(int width, int height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45, (double)width / (height ? height : 1), 1, 100);
  glMatrixMode(GL_MODELVIEW);
}

int main(int argc, char **argv) {
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
  glutInitWindowSize(480, 480);
  glutCreateWindow(argv[0]);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_COLOR_MATERIAL);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glGenTextures(4, textures);
  FILE *file = fopen("vantor.dat", "rb");
  if (file == NULL) {
    return 1;
  }
  for (int i = 0; i < 4; i++) {
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    upload(file);
  }
  fclose(file);
  glutReshapeFunc(reshape);
  glutDisplayFunc(display);
  glutMainLoop();
  return 0;
}
