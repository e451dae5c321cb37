#include "scene_setup.h"

#include "texture_set.h"
#include "view_state.h"

void prepareScene() {
  glEnable(GL_LIGHTING);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambientLight);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
  // The modelview matrix is the identity here, so the light stays put on screen.
  glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
  glEnable(GL_LIGHT0);
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_TEXTURE_2D);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1); // image rows are byte-packed
  glGenTextures(DATA_FILE_IMAGES, viewState.globeTextures);
}

void initScene() {
  prepareScene();
  loadTextureSet();
}
