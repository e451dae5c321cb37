// The Earth at a moment: the day map where the sun is up, the night map (or
// the day map darkened) where it is down, a soft twilight between.
#pragma once

#include <ctime>
#include <string>
#include <vips/vips8>

#include "geo_raster.h"
#include "image_layout.h"
#include "image_source.h"

struct DayAndNight {
  bool enabled = false;
  time_t sunAt = 0;  // UTC
  Bytes nightLights; // from readNightLights, or empty for the day map darkened alone
};

// The night map's lights as 8-bit red, green, blue, width x width / 2, north
// row first, their levels stretched as an overlay's are by auto.
Bytes readNightLights(const OpenedImage &night, int width, long long maxPixels);

// The same from a raster placed by its georeferencing (or an extent): no
// lights where it has no data.
Bytes readGeoNightLights(const GeoRaster &night, int width);

// Lights the day map for sun.sunAt, in place: where the sun is down, the
// day map at a third with the night lights added; alpha is kept as it is.
// day is 8-bit red, green, blue and perhaps alpha, north row first, and held
// in memory by day alone (as readBaseMap hands it back).
void lightForTheSun(vips::VImage &day, const DayAndNight &sun);
