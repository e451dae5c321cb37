// Where the viewer puts each layer's sphere: the fixed rotation that turns
// GLU's sphere (poles on z) into place. The data tool reads these too, to
// store overlays so that they lie over the base on screen.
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
