// Maps placed by their georeferencing: a raster GDAL reads in a coordinate
// system, or a picture said to lie in a box of longitude and latitude, warped
// by GDAL's warper (Lanczos) straight onto the texels of the layer that
// stores it, so that it lands where it belongs on the globe.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include <vips/vips8>

#include "image_layout.h"
#include "image_source.h"
#include "imaging_options.h"
#include "levels.h"

// A box of longitude and latitude in degrees, as gdal_translate -a_ullr
// places a picture; a map that runs 0 to 360 has west 0 and east 360.
struct Extent {
  double west, south, east, north;
};

// Why text cannot be read as WEST,SOUTH,EAST,NORTH, or "" when it can
// (and then *extent holds it).
std::string extentProblem(const std::string &text, Extent *extent);

// A raster GDAL has opened and found placed on the globe; no pixel read yet.
struct GeoRaster {
  std::string path;
  std::string source;          // what each reader opens: the path, or a VRT of it
  int width = 0, height = 0;   // pixels, as declared
  double degreesPerPixel = 0;  // its resolution in longitude and latitude
  std::vector<int> colorBands; // GDAL's numbers of its red, green, blue (or its one grey) band
  int alphaBand = 0;           // its alpha band, or 0
  bool wideSamples = false;    // samples of more than 8 bits, stretched from their range:
  std::vector<double> scaleMin, scaleMax; // the values taken to 0 and 255, band by band
};

// Whether an image libvips has opened (its loader as OpenedImage names it)
// may carry georeferencing that libvips passes over: a TIFF or JPEG 2000, or
// a picture with a world file, .prj or .aux.xml beside it.
bool mayBeGeoreferenced(const std::string &path, const std::string &loader);

// path opened by GDAL and placed by extent when one is given, else by its
// own georeferencing. Without an extent, returns nothing for what GDAL
// cannot open or finds no georeferencing in: an ordinary picture. Throws a
// ToolError naming path for a raster that declares more than maxPixels,
// carries a geotransform but no coordinate system (extentOption then says
// how to place it), degenerate georeferencing, a coordinate system that
// cannot be turned into longitude and latitude, or latitudes beyond the poles.
std::optional<GeoRaster> openGeoRaster(const std::string &path, const std::optional<Extent> &extent,
                                       long long maxPixels, const char *extentOption);

// Texels around the globe at the raster's own resolution, as a stored
// width: a power of two up to limit.
int geoStoredWidth(const GeoRaster &raster, int limit);

// The raster warped onto layer's texture (0 the base, 1 and 2 the overlays,
// each turned as the viewer turns it) of width x width / 2 texels, north row
// first, as 8-bit bands: red, green, blue (or luminance when grey), then its
// coverage: 255 where the raster has data, 0 where it has none (outside it,
// no data values, transparent), between at its edges. Throws a ToolError
// naming the raster when GDAL fails to read it, or when it lies nowhere on
// the globe.
vips::VImage warpedOntoLayer(const GeoRaster &raster, int layer, int width, bool grey);

// A base map from a georeferenced raster at width: red, green, blue (and
// opaque alpha with rgba). Refused in one line unless it covers the globe.
vips::VImage readGeoBaseMap(const GeoRaster &raster, int width, bool rgba);

// under with the warped raster laid over it where the raster has data.
vips::VImage laidOver(const vips::VImage &under, const vips::VImage &warped);

// An overlay from a georeferenced raster, as packOverlayMap stores one: black
// (adding nothing) where the raster has no data; aligned unless options say
// not to (then stored on the base's grid).
StoredImage packGeoOverlay(const GeoRaster &raster, int layer, const OverlayLevels &levels,
                           const ImagingOptions &options);

// A map's input: an ordinary picture, or a raster placed on the globe.
struct MapInput {
  std::optional<OpenedImage> image;
  std::optional<GeoRaster> geo;
};

// path opened once as libvips reads it, and by GDAL when it may be
// georeferenced, or is given an extent, or is no image libvips reads (then
// libvips' refusal stands unless GDAL places it). Throws a ToolError naming
// path, as openImage and openGeoRaster do.
MapInput openMapInput(const std::string &path, const std::optional<Extent> &extent,
                      long long maxPixels, const char *extentOption);

// The stored width of a map: a picture's own width, a raster's resolution
// around the globe; a power of two up to limit.
int mapStoredWidth(const MapInput &map, int limit);
