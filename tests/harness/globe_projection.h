// Where the viewer draws a place of the base map in its 480 x 480 window at
// the starting distance, for checking pictures place by place.
#pragma once

struct ScreenPoint {
  double x, y;  // window pixels from the top left
  bool visible; // on the hemisphere that faces the viewer
};

// The place at latitude and longitude (degrees) with the globe turned by the
// view's angles, as drags and arrow keys turn it.
ScreenPoint screenPointOf(double latitude, double longitude, double angleX = 0, double angleY = 0);
