#include "frame.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "viewer_constants.h"
#include "view_state.h"

void setProjection(int width, int height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  double aspect = height != 0 ? double(width) / height : double(width);
  gluPerspective(45.0, aspect, 1.0, 100.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity(); // stays the identity between frames
}

// The strip lies in the globe's z = 0 plane just below the unit sphere. It
// takes whatever normal the last sphere left current.
void drawStrip() {
  glBindTexture(GL_TEXTURE_2D, viewState.globeTextures[TEX_STRIP]);
  glBegin(GL_QUADS);
  {
    glTexCoord2f(0, 1);
    glVertex3f(-STRIP_HALF_WIDTH, STRIP_BOTTOM, 0);
    glTexCoord2f(1, 1);
    glVertex3f(STRIP_HALF_WIDTH, STRIP_BOTTOM, 0);
    glTexCoord2f(1, 0);
    glVertex3f(STRIP_HALF_WIDTH, STRIP_TOP, 0);
    glTexCoord2f(0, 0);
    glVertex3f(-STRIP_HALF_WIDTH, STRIP_TOP, 0);
  }
  glEnd();
}

void drawFrame() {
  glClear(GL_COLOR_BUFFER_BIT);
  glLightfv(GL_LIGHT0, GL_POSITION, lightPosition); // fixed relative to the viewer
  glPushMatrix();
  {
    glTranslatef(0, 0, viewState.viewDistance);
    glRotatef(viewState.angleX, 1, 0, 0);
    glRotatef(viewState.angleY, 0, 1, 0);
    glDisable(GL_BLEND); // the strip and the base are opaque
    drawStrip();
    if (viewState.baseLayerOn) {
      drawGlobeLayer(TEX_BASE);
      glEnable(GL_BLEND);
    }
    if (viewState.overlayTwoOn) {
      drawGlobeLayer(TEX_OVERLAY_TWO);
      glEnable(GL_BLEND);
    }
    if (viewState.overlayOneOn) {
      drawGlobeLayer(TEX_OVERLAY_ONE);
    }
  }
  glPopMatrix();
}

void drawGlobeLayer(int index) {
  glPushMatrix();
  {
    LayerRotation rotation = layerRotation(index); // GLU's poles lie on z; base's go onto y
    glRotatef(rotation.angle, rotation.x, rotation.y, rotation.z);
    glColor4f(1, 1, 1, 1); // white material: the texture modulates the lit colour
    glBindTexture(GL_TEXTURE_2D, viewState.globeTextures[index]);
    GLUquadric *sphere = gluNewQuadric(); // null only when memory ran out
    if (sphere != nullptr) {
      gluQuadricDrawStyle(sphere, GLU_FILL);
      gluQuadricNormals(sphere, GLU_SMOOTH);
      gluQuadricTexture(sphere, GL_TRUE);
      gluSphere(sphere, 1.0, viewState.sphereSlices, viewState.sphereStacks);
      gluDeleteQuadric(sphere);
    }
  }
  glPopMatrix();
}
