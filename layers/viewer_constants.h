// The viewer's fixed facts, written once for the viewer and the data tool:
// the tessellation at start and the range the command line takes, the
// window's size at start, where the view starts and how far "+" and "-"
// reach, where each layer's sphere lies (the fixed rotation that turns GLU's
// sphere, poles on z, into place) and the strip. globepack reads these to
// render as the viewer draws, to store overlays so that they lie over the
// base on screen and to set captions where the globe leaves them visible.
#pragma once

// Slices and stacks of every sphere at start, and the numbers the command
// line takes for them (above the most is ignored).
const int SPHERE_SLICES_AT_START = 40;
const int FEWEST_SPHERE_SLICES = 1;
const int MOST_SPHERE_SLICES = 100;

// The window's width and height at start, in pixels.
const int WINDOW_SIZE_AT_START = 480;

// The view distance at start: the translation along z before the rotations.
constexpr float START_VIEW_DISTANCE = -2.801f;

// "+" steps nearer only while the view is farther than NEAREST_DISTANCE_TO_STEP,
// "-" farther only while it is nearer than FARTHEST_DISTANCE_TO_STEP.
constexpr double DISTANCE_STEP = 0.2;
constexpr double NEAREST_DISTANCE_TO_STEP = -2.1;
constexpr double FARTHEST_DISTANCE_TO_STEP = -4.5;

// Where the steps from the start end, each added in double precision to the
// single-precision distance as the keys add it.
constexpr float reachedViewDistance(double step) {
  float distance = START_VIEW_DISTANCE;
  while (step > 0 ? distance < NEAREST_DISTANCE_TO_STEP : distance > FARTHEST_DISTANCE_TO_STEP) {
    distance += step;
  }
  return distance;
}
constexpr float NEAREST_VIEW_DISTANCE = reachedViewDistance(DISTANCE_STEP);   // -2.001
constexpr float FARTHEST_VIEW_DISTANCE = reachedViewDistance(-DISTANCE_STEP); // -4.601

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
