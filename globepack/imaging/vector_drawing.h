// Vector shapes drawn on the globe, straight into a layer's own texture
// space, as the grid is: lines of one width on the globe and discs round
// at any latitude, their edges the exact cover of each texel's footprint.
#pragma once

#include "image_layout.h"
#include "vector_data.h"

// How the shapes are drawn, in degrees on the globe.
struct VectorStyle {
  double lineWidth = 0;      // across a line
  double pointDiameter = 0;  // across a point's disc
  bool greatCircles = false; // segments as great circles, not as straight on the flat map
  bool fillAreas = false;    // areas filled, as well as outlined
  int labelPixels = 0;       // the labels' font size, pixels at the starting view
  bool labelsApart = false;  // a label that would overprint another is left out
};

// One degree on the globe in pixels, at the middle of the viewer's starting view.
double pixelsPerDegreeAtStart();

// The share of each texel (0 to 255) of layer's texture, width x width / 2,
// north row first, that the shapes cover where the viewer's starting sphere
// draws it; layer 0 is the base. Segments take the shorter way round in
// longitude, so a track over the antimeridian crosses it; polygon edges
// along the antimeridian or at a pole, where files cut areas apart, are
// not drawn. Filled, an area holds what its outer ring encloses less its
// holes (a ring that goes round in longitude encloses the pole nearer to
// it), each texel taking the share of its footprint the area covers, its
// edge as soft as a line's; areas that overlap cover no more than all of a
// texel. Each point's label is set upright and unstretched in the
// plane that touches the globe at its point, beside its disc (east of it,
// else west, above or below, when kept apart from the others).
Bytes coverOfShapes(const VectorShapes &shapes, const VectorStyle &style, int layer, int width);
