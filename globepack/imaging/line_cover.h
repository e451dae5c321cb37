// How much of a texel a soft-edged band on the globe covers, or a soft-edged
// area: the exact mean of its profile over the texel's footprint, shared by
// the grid and the vector drawing.
#pragma once

// A band's profile across it: halfWidth either side of its middle, blurred
// with a Gaussian of deviation softness (degrees).
struct LineProfile {
  double halfWidth, softness;
};

// The mean of the profile over a texel across which the signed distance
// from the band's middle runs linearly: d at its middle, changing by a from
// one side to the other and by b from top to bottom (degrees). Exact for
// that plane.
double meanOverTexel(const LineProfile &line, double d, double a, double b);

// The same for the inside of an area, whose edge is blurred with a Gaussian
// of deviation softness: d is the signed distance from the edge, inward.
double meanOfAreaOverTexel(double softness, double d, double a, double b);
