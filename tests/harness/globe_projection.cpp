#include "globe_projection.h"

#include <cmath>

#include "viewer_constants.h"

ScreenPoint screenPointOf(double latitude, double longitude, double angleX, double angleY) {
  const double toRadians = M_PI / 180;
  double phi = latitude * toRadians, lambda = longitude * toRadians;
  // The base map puts longitude 0 at the front (+z) and north up (+y).
  double x = std::cos(phi) * std::sin(lambda), y = std::sin(phi),
         z = std::cos(phi) * std::cos(lambda);
  double ay = angleY * toRadians, ax = angleX * toRadians;
  double x1 = x * std::cos(ay) + z * std::sin(ay), z1 = -x * std::sin(ay) + z * std::cos(ay);
  double y2 = y * std::cos(ax) - z1 * std::sin(ax), z2 = y * std::sin(ax) + z1 * std::cos(ax);
  double distance = -double(START_VIEW_DISTANCE);
  double depth = distance - z2, focal = 1 / std::tan(22.5 * toRadians);
  ScreenPoint point;
  point.x = (focal * x1 / depth + 1) / 2 * 480;
  point.y = (1 - focal * y2 / depth) / 2 * 480;
  point.visible = z2 > 1 / distance; // in front of the outline the eye sees
  return point;
}
