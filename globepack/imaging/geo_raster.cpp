#include "geo_raster.h"

#include <algorithm>
#include <cmath>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdal_utils.h>
#include <gdalwarper.h>
#include <memory>
#include <mutex>
#include <new>
#include <ogr_srs_api.h>
#include <sstream>
#include <sys/stat.h>

#include "gdal_setup.h"
#include "geometry.h"
#include "image_source.h"
#include "parallel_rows.h"
#include "texture_space.h"
#include "tool_error.h"
#include "vips_helpers.h"

using vips::VImage;

using Dataset = std::unique_ptr<void, void (*)(GDALDatasetH)>;
using SpatialReference = std::unique_ptr<void, void (*)(OGRSpatialReferenceH)>;

// Each warping thread has a warp buffer of this much: the source window of
// a strip of the stored map, read and resampled in pieces that fit.
static const double WARP_MEMORY_PER_THREAD = 64.0 * (1 << 20);

std::string extentProblem(const std::string &text, Extent *extent) {
  std::vector<double> numbers;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    char *end = nullptr;
    double value = strtod(part.c_str(), &end);
    if (part.empty() || *end != '\0' || !std::isfinite(value)) {
      return "needs four numbers of degrees, WEST,SOUTH,EAST,NORTH";
    }
    numbers.push_back(value);
  }
  if (numbers.size() != 4 || text.back() == ',') {
    return "needs four numbers of degrees, WEST,SOUTH,EAST,NORTH";
  }
  Extent box{numbers[0], numbers[1], numbers[2], numbers[3]};
  if (!(box.south < box.north) || box.south < -90 || box.north > 90) {
    return "south must lie below north, both from -90 to 90";
  }
  if (!(box.west < box.east) || box.east - box.west > 360 || box.west < -360 || box.east > 360) {
    return "west must lie west of east, at most 360 degrees apart, both from -360 to 360";
  }
  *extent = box;
  return "";
}

static bool exists(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

bool mayBeGeoreferenced(const std::string &path, const std::string &loader) {
  if (loader.find("Tiff") != std::string::npos || loader.find("Jp2k") != std::string::npos) {
    return true;
  }
  // World files as GDAL looks for them: "map.wld", "map.pgw" or "map.pngw"
  // beside "map.png"; a .prj or GDAL's own .aux.xml may give the system.
  size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
  std::vector<std::string> sidecars = {path + ".aux.xml", path + ".wld"};
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string stem = path.substr(0, dot), ending = path.substr(dot + 1);
    sidecars.insert(sidecars.end(), {stem + ".wld", stem + ".prj", stem + "." + ending + "w"});
    if (ending.size() >= 2) {
      sidecars.push_back(stem + "." + ending.front() + ending.back() + "w");
    }
  }
  return std::any_of(sidecars.begin(), sidecars.end(), exists);
}

static GDALDatasetH openRaster(const std::string &source) {
  return GDALOpenEx(source.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
}

// The dataset a VRT of source makes with GDAL's own translation options.
static Dataset translated(GDALDatasetH source, std::vector<std::string> args,
                          const std::string &path) {
  args.insert(args.begin(), {"-of", "VRT"});
  std::vector<char *> argv;
  for (std::string &arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  GDALTranslateOptions *options = GDALTranslateOptionsNew(argv.data(), nullptr);
  Dataset vrt(GDALTranslate("", source, options, nullptr), GDALClose);
  GDALTranslateOptionsFree(options);
  if (!vrt) {
    throw ToolError{path, gdalFailure("GDAL cannot read it")};
  }
  return vrt;
}

// Longitude and latitude on the raster's own body, in that order: the
// coordinates the stored maps are laid out in.
static SpatialReference lonLatOf(OGRSpatialReferenceH system, const std::string &path) {
  SpatialReference lonLat(OSRCloneGeogCS(system), OSRDestroySpatialReference);
  if (!lonLat) {
    throw ToolError{path, "its coordinate system has no longitude and latitude on a body's "
                          "surface, so it cannot be placed on the globe"};
  }
  OSRSetAxisMappingStrategy(lonLat.get(), OAMS_TRADITIONAL_GIS_ORDER);
  return lonLat;
}

static std::string wktOf(OGRSpatialReferenceH system) {
  char *wkt = nullptr;
  OSRExportToWkt(system, &wkt);
  std::string text = wkt != nullptr ? wkt : "";
  CPLFree(wkt);
  return text;
}

// GDAL's transformer from the raster's pixels to longitude and latitude.
static void *pixelsToLonLat(GDALDatasetH raster, const std::string &lonLatWkt) {
  std::string destination = "DST_SRS=" + lonLatWkt;
  const char *options[] = {destination.c_str(), nullptr};
  return GDALCreateGenImgProjTransformer2(raster, nullptr, const_cast<char **>(options));
}

// The warping transformer's coordinate system, and the raster's dataset.
static SpatialReference systemOf(GDALDatasetH raster) {
  OGRSpatialReferenceH system = GDALGetSpatialRef(raster);
  if (system == nullptr && GDALGetGCPCount(raster) > 0) {
    system = GDALGetGCPSpatialRef(raster);
  }
  return SpatialReference(system != nullptr ? OSRClone(system) : nullptr,
                          OSRDestroySpatialReference);
}

// Throws unless the raster's georeferencing gives its pixels a size and
// keeps its latitudes within the poles.
static void checkGeotransform(GDALDatasetH raster, OGRSpatialReferenceH system,
                              const std::string &path) {
  double g[6];
  if (GDALGetGeoTransform(raster, g) != CE_None) {
    return; // placed by ground control points, which GDAL's transformer checks
  }
  double determinant = g[1] * g[5] - g[2] * g[4];
  if (!std::all_of(g, g + 6, [](double v) { return std::isfinite(v); }) ||
      !(std::abs(determinant) > 0)) {
    throw ToolError{path, "its georeferencing is degenerate: its pixels have no size"};
  }
  if (OSRIsGeographic(system) && g[2] == 0 && g[4] == 0) {
    int width = GDALGetRasterXSize(raster), height = GDALGetRasterYSize(raster);
    double north = std::max(g[3], g[3] + height * g[5]);
    double south = std::min(g[3], g[3] + height * g[5]);
    // Half a pixel beyond a pole is how many global grids are laid out.
    double slack = std::abs(g[5]) / 2 + 1e-9;
    if (north > 90 + slack || south < -90 - slack) {
      char reason[160];
      snprintf(reason, sizeof reason,
               "its latitudes run from %.6g to %.6g, beyond the poles at -90 and 90", south, north);
      throw ToolError{path, reason};
    }
    if (width * std::abs(g[1]) > 360 + std::abs(g[1]) + 1e-9) {
      throw ToolError{path, "its longitudes span more than 360 degrees"};
    }
  }
}

// The bands read as colour, and the alpha band, as GDAL names them.
static void chooseBands(GDALDatasetH raster, GeoRaster &geo) {
  std::vector<int> color;
  for (int band = 1; band <= GDALGetRasterCount(raster); band++) {
    GDALColorInterp meaning = GDALGetRasterColorInterpretation(GDALGetRasterBand(raster, band));
    if (meaning == GCI_AlphaBand && geo.alphaBand == 0) {
      geo.alphaBand = band;
    } else {
      color.push_back(band);
    }
  }
  if (color.empty()) {
    color.push_back(1); // an alpha band alone is still a picture of something
  }
  geo.colorBands = color.size() >= 3 ? std::vector<int>(color.begin(), color.begin() + 3)
                                     : std::vector<int>{color[0]};
  for (int band : geo.colorBands) {
    GDALRasterBandH handle = GDALGetRasterBand(raster, band);
    double range[2] = {0, 255};
    if (GDALGetRasterDataType(handle) != GDT_Byte) {
      geo.wideSamples = true;
      // Wider samples are stretched over their own range, as gdal_translate -scale does.
      if (GDALComputeRasterMinMax(handle, TRUE, range) != CE_None) {
        throw ToolError{geo.path, gdalFailure("GDAL cannot read it")};
      }
    }
    geo.scaleMin.push_back(range[0]);
    geo.scaleMax.push_back(range[1]);
  }
}

std::optional<GeoRaster> openGeoRaster(const std::string &path, const std::optional<Extent> &extent,
                                       long long maxPixels, const char *extentOption) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    if (extent) {
      throw ToolError{path, "is placed by an extent only as a regular file (GDAL reads it)"};
    }
    return std::nullopt;
  }
  startGdal();
  Dataset opened(openRaster(path), GDALClose), vrt(nullptr, GDALClose); // vrt reads opened
  GDALDatasetH raster = opened.get();
  if (!raster) {
    if (extent) {
      throw ToolError{path, gdalFailure("is not a raster GDAL reads")};
    }
    return std::nullopt;
  }
  GeoRaster geo;
  geo.path = geo.source = path;
  double g[6];
  bool hasGeotransform = GDALGetGeoTransform(raster, g) == CE_None;
  if (!extent && !hasGeotransform && GDALGetGCPCount(raster) == 0) {
    return std::nullopt;
  }
  geo.width = GDALGetRasterXSize(raster);
  geo.height = GDALGetRasterYSize(raster);
  if (GDALGetRasterCount(raster) == 0 || geo.width <= 0 || geo.height <= 0) {
    throw ToolError{path, "holds no raster bands (a file of subdatasets: gdal_translate one out)"};
  }
  if ((long long)geo.width * geo.height > maxPixels) {
    throw ToolError{path, "declares " + std::to_string(geo.width) + " x " +
                              std::to_string(geo.height) + " pixels, more than the " +
                              std::to_string(maxPixels) + " that --max-input-pixels allows"};
  }
  std::vector<std::string> translation;
  if (extent) {
    translation = {"-a_srs",
                   "EPSG:4326",
                   "-a_ullr",
                   std::to_string(extent->west),
                   std::to_string(extent->north),
                   std::to_string(extent->east),
                   std::to_string(extent->south)};
  }
  GDALRasterBandH first = GDALGetRasterBand(raster, 1);
  if (GDALGetRasterColorInterpretation(first) == GCI_PaletteIndex &&
      GDALGetRasterColorTable(first) != nullptr) {
    // The warper resamples values, so a palette's indices become colours first.
    translation.insert(translation.end(), {"-b", "1", "-expand", "rgba"});
  }
  if (!translation.empty()) {
    vrt = translated(raster, translation, path);
    raster = vrt.get();
    char **xml = GDALGetMetadata(raster, "xml:VRT");
    if (xml == nullptr || xml[0] == nullptr) {
      throw ToolError{path, gdalFailure("GDAL cannot read it")};
    }
    geo.source = xml[0];
  }
  SpatialReference system = systemOf(raster);
  if (!system) {
    throw ToolError{path, std::string("has a geotransform but no coordinate system: give it one "
                                      "(gdal_edit.py -a_srs) or place it with ") +
                              extentOption};
  }
  checkGeotransform(raster, system.get(), path);
  SpatialReference lonLat = lonLatOf(system.get(), path);
  void *transformer = pixelsToLonLat(raster, wktOf(lonLat.get()));
  if (transformer == nullptr) {
    throw ToolError{path, gdalFailure("its coordinate system cannot be turned into longitude and "
                                      "latitude")};
  }
  double suggested[6];
  int pixels = 0, lines = 0;
  CPLErr placed = GDALSuggestedWarpOutput(raster, GDALGenImgProjTransform, transformer, suggested,
                                          &pixels, &lines);
  GDALDestroyGenImgProjTransformer(transformer);
  if (placed != CE_None || !(suggested[1] > 0) || !std::isfinite(suggested[1])) {
    throw ToolError{path, gdalFailure("cannot be placed on the globe: its coordinates do not "
                                      "turn into longitude and latitude")};
  }
  geo.degreesPerPixel = suggested[1];
  chooseBands(raster, geo);
  return geo;
}

int geoStoredWidth(const GeoRaster &raster, int limit) {
  double around = std::min(360 / raster.degreesPerPixel, double(1 << 30));
  return powerOfTwoNear(std::max(2, int(around)), limit);
}

// Where GDAL's warper reads each texel of a layer's texture: the texel's
// place on the globe, as the viewer turns that layer, then GDAL's own
// transformer from longitude and latitude to the raster's pixels.
struct LayerToRaster {
  void *lonLatToPixels; // GDAL's transformer, pixels to longitude and latitude
  Matrix3 turn;         // the layer's rotation
  int width, height;    // the layer's texture
  double wrap;          // for a raster in longitude and latitude, its pixels in 360 degrees; else 0
  int rasterWidth;
};

static void lonLatOfTexel(const LayerToRaster &layer, double *x, double *y) {
  double w[3];
  texelDirection(layer.turn, *x / layer.width, *y / layer.height, w);
  *y = std::asin(std::max(-1.0, std::min(1.0, w[1]))) / DEGREES;
  *x = std::atan2(w[0], w[2]) / DEGREES;
}

// The inverse: GLU's sphere puts texel (s, t) at (sin a sin b, cos a sin b,
// cos b) with a = 2 pi (1 - s), b = pi (1 - t), before the layer's turn.
static void texelOfLonLat(const LayerToRaster &layer, double *x, double *y) {
  double latitude = *y * DEGREES, longitude = *x * DEGREES, q[3];
  double w[3] = {std::cos(latitude) * std::sin(longitude), std::sin(latitude),
                 std::cos(latitude) * std::cos(longitude)};
  for (int i = 0; i < 3; i++) {
    q[i] = layer.turn.m[0][i] * w[0] + layer.turn.m[1][i] * w[1] + layer.turn.m[2][i] * w[2];
  }
  double a = std::atan2(q[0], q[1]), b = std::acos(std::max(-1.0, std::min(1.0, q[2])));
  double s = 1 - a / (2 * M_PI);
  *x = (s - std::floor(s)) * layer.width;
  *y = b / M_PI * layer.height;
}

static int layerToRaster(void *argument, int towardsRaster, int count, double *x, double *y,
                         double *z, int *success) {
  const LayerToRaster &layer = *static_cast<const LayerToRaster *>(argument);
  if (!towardsRaster) {
    int done = GDALGenImgProjTransform(layer.lonLatToPixels, FALSE, count, x, y, z, success);
    for (int i = 0; i < count; i++) {
      if (success[i]) {
        texelOfLonLat(layer, &x[i], &y[i]);
      }
    }
    return done;
  }
  for (int i = 0; i < count; i++) {
    lonLatOfTexel(layer, &x[i], &y[i]);
  }
  int done = GDALGenImgProjTransform(layer.lonLatToPixels, TRUE, count, x, y, z, success);
  // A map in longitude and latitude may run 0 to 360, or over the
  // antimeridian: a place outside it may lie inside it a turn east or west.
  for (int i = 0; i < count && layer.wrap > 0; i++) {
    for (int turns = -1; turns <= 1 && success[i] && (x[i] < 0 || x[i] > layer.rasterWidth);
         turns++) {
      double turned = x[i] + turns * layer.wrap;
      if (turned >= 0 && turned <= layer.rasterWidth) {
        x[i] = turned;
      }
    }
  }
  return done;
}

// Lanczos; but GDAL's warper before 3.10 shifts what it reduces with
// Lanczos by up to half a source pixel, so there a reduction is cubic.
static GDALResampleAlg resampling(double scale) {
  bool shiftsReductions = atoi(GDALVersionInfo("VERSION_NUM")) < 3100000;
  return scale < 1 && shiftsReductions ? GRA_Cubic : GRA_Lanczos;
}

// Warps rows firstRow to firstRow + rows - 1 of the layer into pixels,
// which hold the whole texture (bands interleaved, samples of type);
// returns GDAL's failure, or "".
static std::string warpRows(const GeoRaster &geo, int layer, int width, GDALDataType type,
                            void *pixels, int firstRow, int rows) {
  Dataset raster(openRaster(geo.source), GDALClose);
  if (!raster) {
    return gdalFailure("GDAL cannot read it");
  }
  SpatialReference system = systemOf(raster.get());
  SpatialReference lonLat(OSRCloneGeogCS(system.get()), OSRDestroySpatialReference);
  OSRSetAxisMappingStrategy(lonLat.get(), OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<void, void (*)(void *)> toLonLat(
      pixelsToLonLat(raster.get(), wktOf(lonLat.get())), GDALDestroyGenImgProjTransformer);
  if (!toLonLat) {
    return gdalFailure("its coordinate system cannot be turned into longitude and latitude");
  }
  LayerToRaster transform{toLonLat.get(), rotationOf(layerRotation(layer)), width, width / 2, 0,
                          geo.width};
  double g[6];
  if (OSRIsGeographic(system.get()) && GDALGetGeoTransform(raster.get(), g) == CE_None &&
      g[2] == 0 && g[4] == 0) {
    transform.wrap = 360 / std::abs(g[1]);
  }
  // The texture as a dataset of GDAL's, over the caller's pixels.
  int bands = int(geo.colorBands.size()) + 1, sampleBytes = GDALGetDataTypeSizeBytes(type);
  Dataset texture(GDALCreate(GDALGetDriverByName("MEM"), "", width, width / 2, 0, type, nullptr),
                  GDALClose);
  if (!texture) {
    return gdalFailure("no room for the stored map");
  }
  for (int band = 0; band < bands; band++) {
    char pointer[64] = {};
    CPLPrintPointer(pointer, static_cast<char *>(pixels) + size_t(band) * sampleBytes,
                    sizeof pointer - 1);
    std::string at = std::string("DATAPOINTER=") + pointer;
    std::string pixelStep = "PIXELOFFSET=" + std::to_string(bands * sampleBytes);
    std::string lineStep = "LINEOFFSET=" + std::to_string(size_t(width) * bands * sampleBytes);
    const char *options[] = {at.c_str(), pixelStep.c_str(), lineStep.c_str(), nullptr};
    if (GDALAddBand(texture.get(), type, const_cast<char **>(options)) != CE_None) {
      return gdalFailure("no room for the stored map");
    }
  }
  GDALWarpOptions *options = GDALCreateWarpOptions();
  options->hSrcDS = raster.get();
  options->hDstDS = texture.get();
  options->nBandCount = bands - 1;
  options->panSrcBands = static_cast<int *>(CPLMalloc(sizeof(int) * (bands - 1)));
  options->panDstBands = static_cast<int *>(CPLMalloc(sizeof(int) * (bands - 1)));
  for (int band = 0; band < bands - 1; band++) {
    options->panSrcBands[band] = geo.colorBands[band];
    options->panDstBands[band] = band + 1;
  }
  int hasNoData = 0;
  GDALGetRasterNoDataValue(GDALGetRasterBand(raster.get(), geo.colorBands[0]), &hasNoData);
  if (hasNoData) {
    options->padfSrcNoDataReal = static_cast<double *>(CPLMalloc(sizeof(double) * (bands - 1)));
    for (int band = 0; band < bands - 1; band++) {
      GDALRasterBandH handle = GDALGetRasterBand(raster.get(), geo.colorBands[band]);
      options->padfSrcNoDataReal[band] = GDALGetRasterNoDataValue(handle, nullptr);
    }
  }
  options->nSrcAlphaBand = geo.alphaBand;
  options->nDstAlphaBand = bands;
  options->eResampleAlg = resampling(std::min(1.0, geo.degreesPerPixel / (360.0 / width)));
  options->eWorkingDataType = type == GDT_Byte ? GDT_Byte : GDT_Float32;
  options->dfWarpMemoryLimit = WARP_MEMORY_PER_THREAD;
  options->pfnTransformer = layerToRaster;
  options->pTransformerArg = &transform;
  options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "INIT_DEST", "0");
  options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "DST_ALPHA_MAX", "255");
  // The warper would scale its kernel by how a piece of the texture maps to
  // the raster's pixels as a whole: near a pole, a strip of rows maps to a
  // ring of the raster far wider than the strip is tall, and the kernel
  // would smear it. Texels are as tall everywhere; the kernel is set by them.
  std::string scale = std::to_string(std::min(1.0, geo.degreesPerPixel / (360.0 / width)));
  options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "XSCALE", scale.c_str());
  options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "YSCALE", scale.c_str());
  GDALWarpOperationH warp = GDALCreateWarpOperation(options);
  std::string failure;
  if (warp == nullptr || GDALChunkAndWarpImage(warp, 0, firstRow, width, rows) != CE_None) {
    failure = gdalFailure("GDAL cannot read it");
  }
  if (warp != nullptr) {
    GDALDestroyWarpOperation(warp);
  }
  options->hSrcDS = options->hDstDS = nullptr;
  GDALDestroyWarpOptions(options);
  return failure;
}

// Rows of the texture each warping thread takes at a time.
static const int ROWS_WARPED_AT_ONCE = 16;

VImage warpedOntoLayer(const GeoRaster &geo, int layer, int width, bool grey) {
  int height = width / 2, bands = int(geo.colorBands.size()) + 1;
  bool bytes = !geo.wideSamples;
  GDALDataType type = bytes ? GDT_Byte : GDT_Float32;
  size_t samples = size_t(width) * height * bands;
  std::vector<float> wide;
  Bytes narrow;
  if (bytes) {
    narrow.resize(samples);
  } else {
    wide.resize(samples);
  }
  void *pixels = bytes ? static_cast<void *>(narrow.data()) : static_cast<void *>(wide.data());
  int strips = (height + ROWS_WARPED_AT_ONCE - 1) / ROWS_WARPED_AT_ONCE;
  std::mutex failed;
  std::string failure;
  forEachRow(
      strips,
      [&](int strip) {
        int first = strip * ROWS_WARPED_AT_ONCE,
            rows = std::min(ROWS_WARPED_AT_ONCE, height - first);
        std::string problem = warpRows(geo, layer, width, type, pixels, first, rows);
        if (!problem.empty()) {
          std::lock_guard<std::mutex> lock(failed);
          failure = problem;
        }
      },
      "warping");
  if (!failure.empty()) {
    throw ToolError{geo.path, failure};
  }
  if (!bytes) {
    narrow.resize(samples);
    for (size_t i = 0; i < samples; i++) {
      size_t band = i % bands;
      double value = wide[i];
      if (band + 1 < size_t(bands)) {
        double low = geo.scaleMin[band], high = geo.scaleMax[band];
        value = (value - low) * 255 / (high > low ? high - low : 1);
      }
      narrow[i] = uint8_t(std::lround(std::max(0.0, std::min(255.0, value))));
    }
    std::vector<float>().swap(wide);
  }
  bool anywhere = false;
  for (size_t i = bands - 1; i < samples && !anywhere; i += bands) {
    anywhere = narrow[i] != 0;
  }
  if (!anywhere) {
    throw ToolError{geo.path, "lies nowhere on the globe: none of its pixels turn into a place"};
  }
  return orToolError(geo.path, [&] {
    VImage warped = imageOf(narrow, width, height, bands);
    VImage color = warped.extract_band(0, VImage::option()->set("n", bands - 1));
    VImage coverage = warped.extract_band(bands - 1);
    if (bands == 4) {
      color = color.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
      color = grey ? asGrey(color) : color;
    } else if (!grey) {
      color = color.bandjoin(color).bandjoin(color);
    }
    return color.copy_memory().bandjoin(coverage.copy_memory()).copy_memory();
  });
}

// The share of the globe's surface the warped raster (on the base's grid)
// has data on: a row of texels covers less of it the nearer it is to a pole.
static double coveredShare(const VImage &warped, const std::string &path) {
  Bytes coverage = pixelsOf(warped.extract_band(warped.bands() - 1), path);
  int width = warped.width(), height = warped.height();
  double covered = 0, whole = 0;
  for (int row = 0; row < height; row++) {
    double weight = std::cos(((row + 0.5) / height - 0.5) * M_PI);
    const uint8_t *texels = &coverage[size_t(row) * width];
    covered +=
        weight * double(std::count_if(texels, texels + width, [](uint8_t t) { return t > 0; }));
    whole += weight * width;
  }
  return covered / whole;
}

VImage readGeoBaseMap(const GeoRaster &geo, int width, bool rgba) {
  VImage warped = warpedOntoLayer(geo, 0, width, false);
  double share = coveredShare(warped, geo.path);
  if (share < 1) {
    char reason[4200];
    snprintf(reason, sizeof reason,
             "covers %.4g%% of the globe: lay it over a map of the whole globe "
             "(--base WORLD --base-over %s)",
             std::floor(share * 1e4) / 100, geo.path.c_str());
    throw ToolError{geo.path, reason};
  }
  return orToolError(geo.path, [&] {
    VImage color = warped.extract_band(0, VImage::option()->set("n", 3));
    return (rgba ? color.bandjoin_const({255}) : color).copy_memory();
  });
}

VImage laidOver(const VImage &under, const VImage &warped) {
  VImage share = warped.extract_band(3).cast(VIPS_FORMAT_FLOAT) / 255;
  VImage color = under.extract_band(0, VImage::option()->set("n", 3)).cast(VIPS_FORMAT_FLOAT);
  VImage over = warped.extract_band(0, VImage::option()->set("n", 3)).cast(VIPS_FORMAT_FLOAT);
  VImage mixed =
      ((over - color) * share + color).round(VIPS_OPERATION_ROUND_RINT).cast(VIPS_FORMAT_UCHAR);
  mixed = mixed.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  return (under.bands() == 4 ? mixed.bandjoin(under.extract_band(3)) : mixed).copy_memory();
}

StoredImage packGeoOverlay(const GeoRaster &geo, int layer, const OverlayLevels &levels,
                           const ImagingOptions &options) {
  int width = geoStoredWidth(geo, options.maxWidth), height = width / 2;
  VImage warped = warpedOntoLayer(geo, options.alignOverlays ? layer : 0, width, true);
  Bytes texels = orToolError(geo.path, [&] {
    VImage onBlack = (warped.extract_band(0).cast(VIPS_FORMAT_FLOAT) * warped.extract_band(1) / 255)
                         .round(VIPS_OPERATION_ROUND_RINT)
                         .cast(VIPS_FORMAT_UCHAR);
    return pixelsOf(onBlack, geo.path);
  });
  if (levels.mode != LevelsMode::None) {
    applyLevels(texels, levels, gainFor(imageOf(texels, width, height, 1), levels, geo.path));
  }
  VImage stored = southFirst(imageOf(texels, width, height, 1));
  return greyImage(width, height, pixelsOf(stored, geo.path));
}

MapInput openMapInput(const std::string &path, const std::optional<Extent> &extent,
                      long long maxPixels, const char *extentOption) {
  MapInput map;
  if (extent) {
    map.geo = openGeoRaster(path, extent, maxPixels, extentOption);
    return map;
  }
  try {
    map.image = openImage(path, maxPixels);
  } catch (const ToolError &refused) {
    map.geo = openGeoRaster(path, extent, maxPixels, extentOption);
    if (!map.geo) {
      throw refused;
    }
    return map;
  }
  if (mayBeGeoreferenced(path, map.image->loader)) {
    map.geo = openGeoRaster(path, extent, maxPixels, extentOption);
    if (map.geo) {
      map.image.reset();
    }
  }
  return map;
}

int mapStoredWidth(const MapInput &map, int limit) {
  return map.geo ? geoStoredWidth(*map.geo, limit) : powerOfTwoNear(map.image->width, limit);
}
