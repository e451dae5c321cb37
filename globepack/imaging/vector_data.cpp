/*
 * Reads a vector file through GDAL into plain lists of points, lines and areas in longitude and
 * latitude. readVectorFile opens the dataset, picks its layers and hands each to readLayer, which
 * filters the features, transforms their geometry and passes it to a ShapeReader. All layers fill
 * the same VectorShapes, so the vertex limit covers the whole file. Problems end the reading with
 * a ToolError that names the file or the option at fault.
 */
#include "vector_data.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <glib.h>
#include <memory>
#include <ogrsf_frmts.h>
#include <sys/stat.h>

#include "gdal_setup.h"
#include "tool_error.h"

// A CSV file holds its points in columns of its own naming: these are the
// names people give them (OGR matches them without regard to case).
static const char *const CSV_OPEN_OPTIONS[] = {"X_POSSIBLE_NAMES=lon,long,longitude,lng,x",
                                               "Y_POSSIBLE_NAMES=lat,latitude,y",
                                               "KEEP_GEOM_COLUMNS=NO", nullptr};

// The comparison ignores case, so ".CSV" matches ".csv" too.
static bool endsWith(const std::string &text, const char *ending) {
  size_t n = strlen(ending);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, ending) == 0;
}

struct DatasetCloser {
  void operator()(GDALDataset *dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

static Dataset openVectorFile(const std::string &path) {
  struct stat status;
  // stat comes first so that a missing or unreachable path is reported with the system's own
  // reason. It also means that a path only GDAL could resolve is refused here.
  if (stat(path.c_str(), &status) != 0) {
    throw ToolError{path, strerror(errno)};
  }
  if (S_ISDIR(status.st_mode)) {
    throw ToolError{path, "is a folder, not a vector file"};
  }
  // Clears what earlier calls left behind, so that an error found after Open belongs to this file.
  CPLErrorReset();
  auto *dataset = GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                                    endsWith(path, ".csv") ? CSV_OPEN_OPTIONS : nullptr);
  if (dataset == nullptr) {
    throw ToolError{path, gdalFailure("not a vector file GDAL can read")};
  }
  return Dataset(dataset);
}

static std::string layerNames(GDALDataset &dataset) {
  std::string names;
  for (OGRLayer *layer : dataset.GetLayers()) {
    names += (names.empty() ? "" : ", ") + std::string(layer->GetName());
  }
  return names.empty() ? "none" : names;
}

// The layers to draw: the one asked for, or all of them but those that
// repeat others point by point (a GPX file's route and track points).
static std::vector<OGRLayer *> layersToDraw(GDALDataset &dataset, const VectorRequest &request) {
  // A layer asked for by name is taken as it is, even a GPX point layer that the loop below would
  // pass over.
  if (!request.layer.empty()) {
    OGRLayer *layer = dataset.GetLayerByName(request.layer.c_str());
    if (layer == nullptr) {
      throw ToolError{request.path, "has no layer \"" + request.layer +
                                        "\" (its layers: " + layerNames(dataset) + ")"};
    }
    return {layer};
  }
  std::vector<OGRLayer *> layers;
  bool gpx = strcmp(dataset.GetDriverName(), "GPX") == 0;
  for (OGRLayer *layer : dataset.GetLayers()) {
    std::string name = layer->GetName();
    if (!(gpx && (name == "route_points" || name == "track_points"))) {
      layers.push_back(layer);
    }
  }
  if (layers.empty()) {
    throw ToolError{request.path, "holds no layers"};
  }
  return layers;
}

struct TransformDeleter {
  void operator()(OGRCoordinateTransformation *transform) const {
    OGRCoordinateTransformation::DestroyCT(transform);
  }
};
using Transform = std::unique_ptr<OGRCoordinateTransformation, TransformDeleter>;

// From the layer's coordinate system to longitude and latitude on its own
// body (a Mars map stays on Mars), east and north in that order; none for
// a layer that states no system, whose coordinates are taken as those.
static Transform toLongitudeAndLatitude(OGRLayer &layer, const std::string &path) {
  const OGRSpatialReference *stated = layer.GetSpatialRef();
  if (stated == nullptr) {
    return nullptr;
  }
  // The layer owns the stated system and hands it out as const, so the axis order is set on a
  // copy.
  OGRSpatialReference source(*stated);
  // Without this order on both sides, systems defined with latitude first, such as EPSG:4326,
  // would swap the two coordinates that ShapeReader reads as x = longitude and y = latitude.
  source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRSpatialReference> geographic(source.CloneGeogCS());
  if (geographic == nullptr) {
    throw ToolError{path, gdalFailure("its coordinate system has no longitude and latitude")};
  }
  geographic->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  CPLErrorReset();
  Transform transform(OGRCreateCoordinateTransformation(&source, geographic.get()));
  if (transform == nullptr) {
    throw ToolError{path, "its coordinate system cannot be turned into longitude and latitude: " +
                              gdalFailure("no transformation")};
  }
  return transform;
}

// An attribute as a label shows it: valid UTF-8 (what is not, replaced),
// control characters and line breaks as spaces, without spaces around it.
static std::string labelText(const char *value) {
  // g_utf8_make_valid returns a newly allocated string, which g_free must release. The loop below
  // relies on its validity, since g_utf8_next_char steps by the lead byte without checking.
  std::unique_ptr<gchar, void (*)(gpointer)> valid(g_utf8_make_valid(value, -1), g_free);
  std::string text;
  for (const char *at = valid.get(); *at != '\0'; at = g_utf8_next_char(at)) {
    gunichar c = g_utf8_get_char(at);
    if (g_unichar_iscntrl(c) || g_unichar_type(c) == G_UNICODE_LINE_SEPARATOR ||
        g_unichar_type(c) == G_UNICODE_PARAGRAPH_SEPARATOR) {
      text += ' ';
    } else {
      // Copies all the bytes of the character, so multi-byte letters stay whole.
      text.append(at, size_t(g_utf8_next_char(at) - at));
    }
  }
  size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
  // Text that is empty or all spaces has no first position and becomes an empty label; spaces
  // between words are kept.
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// Reads one feature's geometry into shapes, counting its vertices.
struct ShapeReader {
  const VectorRequest &request;
  VectorShapes &shapes;
  // The position in reading order, from 1, raised by readLayer. It restarts for each layer and
  // counts only features that pass the filter, so it is not the file's feature id.
  long long feature = 0;

  LonLat checked(double lon, double lat) {
    // The tests are written as negated ranges so that NaN, which fails every comparison, is
    // refused too. Projected metres in a file without a stated system usually end up here.
    if (!(std::abs(lat) <= 90) || !(lon >= -180 && lon <= 360)) {
      char where[160];
      snprintf(where, sizeof where, "feature %lld has a point at longitude %.9g, latitude %.9g",
               feature, lon, lat);
      throw ToolError{request.path, std::string(where) +
                                        ", outside -180 to 360 and -90 to 90 (is its coordinate "
                                        "system stated?)"};
    }
    return {lon, lat};
  }

  void count(long long vertices) {
    // Exactly maxVertices still passes; the first one beyond it throws.
    shapes.vertices += vertices;
    if (shapes.vertices > request.maxVertices) {
      throw ToolError{request.path, "holds more than " + std::to_string(request.maxVertices) +
                                        " vertices (--max-vertices)"};
    }
  }

  void addLine(const OGRSimpleCurve &curve) {
    int n = curve.getNumPoints();
    // Counting before reserve refuses an oversized line before memory is taken for it.
    count(n); // and the pieces long segments add, as they come
    std::vector<LonLat> line;
    line.reserve(size_t(n));
    for (int i = 0; i < n; i++) {
      line.push_back(checked(curve.getX(i), curve.getY(i)));
      if (i > 0) {
        // A segment's length on the globe is at most its spans in latitude and longitude together.
        double span =
            std::abs(line[size_t(i)].lat - line[size_t(i) - 1].lat) +
            std::abs(std::remainder(line[size_t(i)].lon - line[size_t(i) - 1].lon, 360.0));
        // A segment cut into k pieces adds k - 1 vertices between its ends: a span of 2.5 times
        // PIECE_DEGREES makes 3 pieces and adds 2. The remainder above measures longitude the
        // short way round, so 179 to -179 spans 2 degrees, not 358.
        count((long long)std::ceil(span / PIECE_DEGREES) - 1);
      }
    }
    // An empty curve adds no line; the polygon case in add relies on this to notice empty rings.
    if (!line.empty()) {
      shapes.lines.push_back(std::move(line));
    }
  }

  void add(const OGRGeometry &geometry, const std::string &label) {
    // wkbFlatten drops the Z and M variants of a type, so a point with a height is handled as a
    // plain point.
    switch (wkbFlatten(geometry.getGeometryType())) {
    case wkbPoint: {
      const auto &point = *geometry.toPoint();
      if (!point.IsEmpty()) {
        count(1);
        shapes.points.push_back(checked(point.getX(), point.getY()));
        // Labels are pushed together with their points, so that labels[i] belongs to points[i].
        // Without a label field the list stays empty, and labels of lines and areas are not kept.
        if (!request.labelField.empty()) {
          shapes.labels.push_back(label);
        }
      }
      return;
    }
    case wkbLineString:
    case wkbLinearRing:
      addLine(*geometry.toLineString());
      return;
    case wkbPolygon: {
      std::vector<size_t> rings;
      for (const OGRLinearRing *ring : *geometry.toPolygon()) {
        size_t before = shapes.lines.size();
        addLine(*ring);
        if (shapes.lines.size() > before) {
          rings.push_back(before);
        }
      }
      if (!rings.empty()) {
        shapes.areas.push_back(std::move(rings));
      }
      return;
    }
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection:
      // Collections may nest, so each part goes through add again; every point of a multipoint
      // gets the feature's label.
      for (const OGRGeometry *part : *geometry.toGeometryCollection()) {
        add(*part, label);
      }
      return;
    default:
      if (geometry.hasCurveGeometry()) {
        // Arcs and other curves are approximated by straight segments. The result is a new
        // geometry owned here, and it goes back through add under its linear type.
        std::unique_ptr<OGRGeometry> linear(geometry.getLinearGeometry());
        if (linear != nullptr) {
          add(*linear, label);
          return;
        }
      }
      throw ToolError{request.path, "feature " + std::to_string(feature) + " is a " +
                                        geometry.getGeometryName() + ", which is not drawn"};
    }
  }
};

static void readLayer(OGRLayer &layer, const VectorRequest &request, VectorShapes &shapes) {
  std::string name = layer.GetName();
  // The filter stays on the layer and decides which features GetNextFeature returns, so it must be
  // set before the reading loop.
  if (!request.where.empty() && layer.SetAttributeFilter(request.where.c_str()) != OGRERR_NONE) {
    throw ToolError{"-where", gdalFailure("not a filter OGR understands")};
  }
  int labelIndex = -1;
  if (!request.labelField.empty()) {
    // The attribute is looked up before any feature is read. When several layers are drawn, each
    // of them must have it, or the whole reading fails.
    labelIndex = layer.GetLayerDefn()->GetFieldIndex(request.labelField.c_str());
    if (labelIndex < 0) {
      std::string fields;
      for (int i = 0; i < layer.GetLayerDefn()->GetFieldCount(); i++) {
        fields +=
            (i == 0 ? "" : ", ") + std::string(layer.GetLayerDefn()->GetFieldDefn(i)->GetNameRef());
      }
      throw ToolError{"--label", "layer \"" + name + "\" of " + request.path +
                                     " has no attribute \"" + request.labelField +
                                     "\" (its attributes: " + (fields.empty() ? "none" : fields) +
                                     ")"};
    }
  }
  Transform transform = toLongitudeAndLatitude(layer, request.path);
  ShapeReader reader{request, shapes};
  // The check after the loop looks at the last error, so anything left from the setup above must
  // be cleared first.
  CPLErrorReset();
  layer.ResetReading();
  for (OGRFeatureUniquePtr feature(layer.GetNextFeature()); feature != nullptr;
       feature.reset(layer.GetNextFeature())) {
    reader.feature++;
    // The feature still owns this geometry, and transform changes it in place. Both last until the
    // next feature is fetched, so ShapeReader copies the coordinates out.
    OGRGeometry *geometry = feature->GetGeometryRef();
    // A feature without geometry is passed over, but it has already been counted.
    if (geometry == nullptr) {
      continue;
    }
    if (transform != nullptr && geometry->transform(transform.get()) != OGRERR_NONE) {
      throw ToolError{request.path, "feature " + std::to_string(reader.feature) +
                                        " cannot be turned into longitude and latitude: " +
                                        gdalFailure("outside its coordinate system's area")};
    }
    reader.add(*geometry, labelIndex >= 0 ? labelText(feature->GetFieldAsString(labelIndex)) : "");
  }
  // OGR ends a layer it cannot read on as if it were its end.
  if (CPLGetLastErrorType() >= CE_Failure) {
    throw ToolError{request.path, gdalFailure("cannot be read to its end")};
  }
}

VectorShapes readVectorFile(const VectorRequest &request) {
  startGdal();
  // The dataset owns its layers, so it must stay open until the loop is done. The shapes hold
  // copies and outlive it.
  Dataset dataset = openVectorFile(request.path);
  VectorShapes shapes;
  for (OGRLayer *layer : layersToDraw(*dataset, request)) {
    readLayer(*layer, request, shapes);
  }
  // Areas need no test of their own, since each is made of at least one line. One empty layer
  // among several is accepted; only an empty total is an error.
  if (shapes.lines.empty() && shapes.points.empty()) {
    throw ToolError{request.path,
                    request.where.empty()
                        ? "holds no points, lines or areas to draw"
                        : "holds no points, lines or areas to draw where " + request.where};
  }
  return shapes;
}
