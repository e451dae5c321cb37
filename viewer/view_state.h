// The viewer's program-wide state and its fixed lighting.
#pragma once

#include <GL/gl.h>

#include "image_layout.h"
#include "viewer_constants.h"

// The texture slots; slot n is also layer n, and slot n is the nth image of the data file.
enum TextureSlot {
  TEX_BASE = 0,        // the base sphere
  TEX_OVERLAY_ONE = 1, // overlay sphere one, switched by overlayOneOn
  TEX_OVERLAY_TWO = 2, // overlay sphere two, switched by overlayTwoOn
  TEX_STRIP = 3        // the strip under the globe
};
static_assert(TEX_STRIP + 1 == DATA_FILE_IMAGES,
              "one texture slot for each image of the data file");

// Lives for the whole run. The command line writes the tessellation before
// the set-up; after it only the input handlers write, and the display
// callback reads. Nothing resets it.
struct ViewState {
  int sphereSlices = SPHERE_SLICES_AT_START; // always equal to sphereStacks
  int sphereStacks = SPHERE_SLICES_AT_START;
  float viewDistance = START_VIEW_DISTANCE;    // translation along z, before the rotations
  int baseLayerOn = 1;                         // never changes
  GLuint globeTextures[DATA_FILE_IMAGES] = {}; // generated once, never deleted
  int lastPointerX = 0;                        // window pixels, as last used by the drag
  int lastPointerY = 0;
  float angleY = 0; // degrees about y
  float angleX = 0; // degrees about x
  int dragging = 0; // 1 while the left button is held
  int overlayOneOn = 0;
  int overlayTwoOn = 0;
};

extern ViewState viewState;

extern const GLfloat ambientLight[4];  // the light model's global ambient colour
extern const GLfloat lightDiffuse[4];  // light 0's diffuse colour
extern const GLfloat lightPosition[4]; // light 0, positional, in eye coordinates
