// Points, lines and areas of a vector file (GeoJSON, KML, GPX, Shapefile,
// GeoPackage, FlatGeobuf, CSV with longitude and latitude columns), read
// through OGR as longitude and latitude on their own body.
#pragma once

#include <string>
#include <vector>

// What to read of a vector file, as ogr2ogr's options name it.
struct VectorRequest {
  std::string path;
  std::string layer;      // -l: one layer by name; "" for all of them
  std::string where;      // -where: an attribute filter in OGR's SQL; "" for every feature
  std::string labelField; // the attribute that labels points; "" for none
  long long maxVertices;  // more than this in the file is refused as it is read
};

// Segments are drawn in great-circle pieces no longer than this (degrees),
// and counted so against the vertex limit.
const double PIECE_DEGREES = 0.5;

struct LonLat {
  double lon, lat; // degrees: longitude from -180 (or 0) to 360, latitude -90 to 90
};

struct VectorShapes {
  std::vector<std::vector<LonLat>> lines; // line strings, and polygon rings closed
  std::vector<std::vector<size_t>> areas; // each polygon's rings, as indices into lines
  std::vector<LonLat> points;
  std::vector<std::string> labels; // one a point when a label field is asked for
  long long vertices = 0;          // long segments counted as the pieces they are drawn in
};

// The shapes of the file's features as request asks. Throws a ToolError
// naming the file (or the option) for a file OGR cannot read, a layer or
// attribute it lacks, a coordinate system it cannot turn into longitude and
// latitude, coordinates out of range, more vertices than allowed, or
// nothing to draw.
VectorShapes readVectorFile(const VectorRequest &request);
