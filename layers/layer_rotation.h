// Where the viewer puts each layer's sphere (the fixed rotation that turns
// GLU's sphere, poles on z, into place), its strip and its starting view.
// The data tool reads these too, to store overlays so that they lie over the
// base on screen and to set captions where the globe leaves them visible.
#pragma once

struct LayerRotation {
  float angle;   // degrees, as glRotatef takes them
  float x, y, z; // the axis; GL normalises it
};

// Layer 0 (and any index but 1 and 2) brings the poles onto the y axis.
inline LayerRotation layerRotation(int index) {
  if (index == 2) {
    return {-44.7f, 1, -1.64f, 0};
  }
  if (index == 1) {
    return {-92.3f, 1, 0.18f, 0};
  }
  return {-90, 1, 0, 0};
}

// The strip: a quad in the globe's z = 0 plane just below the unit sphere,
// its picture's top row along its top edge.
const float STRIP_HALF_WIDTH = 1.15f;
const float STRIP_TOP = -1.0f;
const float STRIP_BOTTOM = -1.15f;

// The view distance at start: the translation along z before the rotations.
const float START_VIEW_DISTANCE = -2.801f;
