#include "imaging.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <iostream>
#include <libimagequant.h>
#include <malloc.h>
#include <memory>
#include <thread>
#include <vector>
#include <vips/vips8>

#include "layer_rotation.h"
#include "sun_position.h"
#include "tool_error.h"

using vips::VImage;

// libvips warns on standard error as it goes; the failure it leads to is
// reported once, in globepack's own line.
static void dropWarning(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

void startImaging(const char *programName) {
  if (VIPS_INIT(programName) != 0) {
    throw ToolError{"libvips", "cannot start"};
  }
  g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, dropWarning, nullptr);
  // Each map is read once: libvips' cache of finished operations would only
  // keep one huge map's buffers alive while the next is read.
  vips_cache_set_max(0);
}

// libvips reports a failure with a paragraph; its first line says what went wrong.
static std::string firstLine(const char *text) {
  std::string line = text ? text : "";
  line = line.substr(0, line.find('\n'));
  return line.empty() ? "cannot be decoded" : line;
}

static VImage openImage(const std::string &path) {
  try {
    // Fail on truncated or damaged files rather than leaving part of the
    // picture grey. Read top to bottom once, so that a huge map streams
    // through the resampling instead of being decoded whole to a temporary file.
    VImage image = VImage::new_from_file(path.c_str(), VImage::option()
                                                           ->set("fail_on", VIPS_FAIL_ON_TRUNCATED)
                                                           ->set("access", VIPS_ACCESS_SEQUENTIAL));
    if (image.width() <= 0 || image.height() <= 0) {
      throw ToolError{path, "the image is empty"};
    }
    return image;
  } catch (vips::VError &error) {
    vips_error_clear();
    throw ToolError{path, firstLine(error.what())};
  }
}

// Runs a libvips pipeline to memory, turning its errors into ours.
static Bytes pixelsOf(const VImage &image, const std::string &subject) {
  try {
    size_t size = 0;
    void *memory = image.write_to_memory(&size);
    Bytes bytes(static_cast<uint8_t *>(memory), static_cast<uint8_t *>(memory) + size);
    g_free(memory);
    return bytes;
  } catch (vips::VError &error) {
    vips_error_clear();
    throw ToolError{subject, firstLine(error.what())};
  }
}

// The power of two nearest to size on a logarithmic scale, from 2 up to limit.
static int powerOfTwoNear(int size, int limit) {
  int power = 2;
  while (power < limit && std::log2(double(size)) > std::log2(double(power)) + 0.5) {
    power *= 2;
  }
  return power;
}

static VImage resampled(const VImage &image, int width, int height, const std::string &subject) {
  VImage out = image.resize(double(width) / image.width(),
                            VImage::option()
                                ->set("vscale", double(height) / image.height())
                                ->set("kernel", VIPS_KERNEL_LANCZOS3));
  // Rounding can leave a pixel over or short; pad by copying the edge, then crop.
  if (out.width() != width || out.height() != height) {
    out = out.embed(0, 0, std::max(width, out.width()), std::max(height, out.height()),
                    VImage::option()->set("extend", VIPS_EXTEND_COPY))
              .crop(0, 0, width, height);
  }
  // The source is read once, in order: what follows (flips, reprojection)
  // works on the stored size, in memory.
  try {
    VImage stored = out.copy_memory();
    // The decoder's and the resampler's buffers go back to the system before
    // the next map is read, so that two huge maps never take their room at once.
    malloc_trim(0);
    return stored;
  } catch (vips::VError &error) {
    vips_error_clear();
    throw ToolError{subject, firstLine(error.what())};
  }
}

// A map is 2:1; anything else is stretched to it, and the user is told.
static void warnUnlessTwoToOne(const VImage &source, const std::string &path, int width) {
  if (std::abs(double(source.width()) / source.height() - 2.0) > 0.01) {
    std::cerr << "globepack: " << path << ": warning: " << source.width() << " x "
              << source.height() << " is not 2:1; stretched to " << width << " x " << width / 2
              << "\n";
  }
}

// A map to resample to width x width / 2, with the warning when it is not
// 2:1. A width of 0 becomes the power of two nearest the map's own, at most maxWidth.
static VImage openMap(const std::string &path, int maxWidth, int *width) {
  VImage source = openImage(path);
  if (*width == 0) {
    *width = powerOfTwoNear(source.width(), maxWidth);
  }
  warnUnlessTwoToOne(source, path, *width);
  return source;
}

// Red, green, blue and, when withAlpha, alpha (opaque where the source has none).
static VImage asRgb(VImage image, bool withAlpha) {
  bool alpha = image.has_alpha();
  image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  if (alpha && !withAlpha) {
    image = image.flatten(VImage::option()->set("background", std::vector<double>{0, 0, 0}));
  } else if (!alpha && withAlpha) {
    image = image.bandjoin_const({255});
  }
  return image.cast(VIPS_FORMAT_UCHAR);
}

static VImage asGrey(VImage image) {
  if (image.has_alpha()) {
    image = image.flatten(VImage::option()->set("background", std::vector<double>{0}));
  }
  return image.colourspace(VIPS_INTERPRETATION_B_W).extract_band(0).cast(VIPS_FORMAT_UCHAR);
}

// The viewer stores red, green, blue as blue, green, red.
static VImage swappedRedAndBlue(const VImage &rgb) {
  VImage bgr = rgb.extract_band(2).bandjoin(rgb.extract_band(1)).bandjoin(rgb.extract_band(0));
  return rgb.bands() == 4 ? bgr.bandjoin(rgb.extract_band(3)) : bgr;
}

// Maps go south row first: the viewer's first row is the south pole's end.
static VImage southFirst(const VImage &map) {
  return map.flip(VIPS_DIRECTION_VERTICAL);
}

static StoredImage quantized(const VImage &rgb, const std::string &subject) {
  VImage rgba = rgb.bands() == 4 ? rgb : rgb.bandjoin_const({255});
  Bytes pixels = pixelsOf(rgba, subject);
  int width = rgba.width(), height = rgba.height();
  std::unique_ptr<liq_attr, void (*)(liq_attr *)> attributes(liq_attr_create(), liq_attr_destroy);
  liq_set_max_colors(attributes.get(), COLOR_MAP_ENTRIES);
  std::unique_ptr<liq_image, void (*)(liq_image *)> image(
      liq_image_create_rgba(attributes.get(), pixels.data(), width, height, 0), liq_image_destroy);
  liq_result *result = nullptr;
  if (!image || liq_image_quantize(image.get(), attributes.get(), &result) != LIQ_OK) {
    throw ToolError{subject, "cannot reduce it to 256 colours"};
  }
  std::unique_ptr<liq_result, void (*)(liq_result *)> owned(result, liq_result_destroy);
  liq_set_dithering_level(result, 1.0f);
  Bytes indices(size_t(width) * size_t(height));
  if (liq_write_remapped_image(result, image.get(), indices.data(), indices.size()) != LIQ_OK) {
    throw ToolError{subject, "cannot reduce it to 256 colours"};
  }
  const liq_palette *palette = liq_get_palette(result);
  Bytes colorMap(COLOR_MAP_BYTES, 0); // entries the palette leaves unused stay black
  for (unsigned i = 0; i < palette->count; i++) {
    colorMap[3 * i] = palette->entries[i].b;
    colorMap[3 * i + 1] = palette->entries[i].g;
    colorMap[3 * i + 2] = palette->entries[i].r;
  }
  return colorMappedImage(width, height, std::move(colorMap), std::move(indices));
}

// ---- Levels ----

// The auto gain is judged at about the scale the viewer shows the map at
// (a 480-pixel window shows half the globe in some 400 pixels): a single
// bright texel is averaged away there, a lit region is not.
static const int LEVELS_JUDGED_WIDTH = 512;
// Averaged pixels at or below this are the dark between lights, JPEG noise included.
static const int UNLIT_LEVEL = 4;

// The gain that brings the brightest meaningful light of a grey map to white:
// the 95th percentile of its lit regions, so that the few saturated city
// centres do not decide it and the towns show; 1 when nothing is lit.
static double automaticGain(const VImage &grey, const std::string &subject) {
  int factor = std::max(1, grey.width() / LEVELS_JUDGED_WIDTH);
  Bytes levels = pixelsOf(grey.shrink(factor, factor).cast(VIPS_FORMAT_UCHAR), subject);
  long long histogram[256] = {};
  long long lit = 0;
  for (uint8_t level : levels) {
    histogram[level]++;
    lit += level > UNLIT_LEVEL;
  }
  long long above = 0;
  for (int level = 255; level > UNLIT_LEVEL; level--) {
    above += histogram[level];
    if (above > lit / 20) {
      return 255.0 / level;
    }
  }
  return 1;
}

// Applies levels to 8-bit values: a gain, and for auto a gentle gamma that
// lifts the dim lights more than the bright.
static void applyLevels(Bytes &levels, const OverlayLevels &how, double gain) {
  if (how.mode == LevelsMode::None) {
    return;
  }
  double gamma = how.mode == LevelsMode::Automatic ? 0.75 : 1.0;
  uint8_t table[256];
  for (int level = 0; level < 256; level++) {
    double stretched = std::min(1.0, level * gain / 255.0);
    table[level] = uint8_t(std::lround(255.0 * std::pow(stretched, gamma)));
  }
  for (uint8_t &level : levels) {
    level = table[level];
  }
}

static double gainFor(const VImage &grey, const OverlayLevels &how, const std::string &subject) {
  return how.mode == LevelsMode::Automatic ? automaticGain(grey, subject) : how.gain;
}

// ---- The base map ----

// The share of daylight for a sine of the sun's elevation: 0 below 6 degrees
// under the horizon, 1 above it, smooth between (civil twilight).
static double daylightShare(double sineOfElevation) {
  const double dark = std::sin(-6 * M_PI / 180);
  double x = std::min(1.0, std::max(0.0, (sineOfElevation - dark) / -dark));
  return x * x * (3 - 2 * x);
}

// Lights the day map (north row first, red, green, blue) for the sun at a
// moment: where it is down, the day map at a third with the night map's
// lights added (night may be empty).
static void lightForTheSun(Bytes &day, const Bytes &night, int width, int height, time_t at) {
  SunPosition sun = sunPositionAt(at);
  double delta = sun.declination * M_PI / 180;
  std::vector<double> cosHourAngle(static_cast<size_t>(width));
  for (int column = 0; column < width; column++) {
    double longitude = -180 + (column + 0.5) * 360.0 / width;
    cosHourAngle[size_t(column)] = std::cos((longitude - sun.subsolarLongitude) * M_PI / 180);
  }
  for (int row = 0; row < height; row++) {
    double phi = (90 - (row + 0.5) * 180.0 / height) * M_PI / 180;
    double a = std::sin(phi) * std::sin(delta), b = std::cos(phi) * std::cos(delta);
    for (int column = 0; column < width; column++) {
      double lit = daylightShare(a + b * cosHourAngle[size_t(column)]);
      size_t at3 = (size_t(row) * size_t(width) + size_t(column)) * 3;
      for (size_t i = at3; i < at3 + 3; i++) {
        double dark = day[i] / 3.0 + (night.empty() ? 0 : night[i]);
        day[i] = uint8_t(std::lround(std::min(255.0, lit * day[i] + (1 - lit) * dark)));
      }
    }
  }
}

// An image of its own copy of bytes: libvips reads a memory image lazily,
// long after the bytes it was made from may be gone.
static VImage imageOf(const Bytes &bytes, int width, int height, int bands) {
  void *copy = g_malloc(bytes.size());
  memcpy(copy, bytes.data(), bytes.size());
  return VImage::new_from_memory_steal(copy, bytes.size(), width, height, bands, VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation",
                                  bands == 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
}

// The night map's lights at the base's size, their levels stretched as an
// overlay's are by auto.
static Bytes nightLights(const std::string &path, int width) {
  VImage source = openMap(path, width, &width);
  VImage lights = resampled(asRgb(source, false), width, width / 2, path);
  Bytes bytes = pixelsOf(lights, path);
  OverlayLevels automatic;
  automatic.mode = LevelsMode::Automatic;
  applyLevels(bytes, automatic, automaticGain(asGrey(lights), path));
  return bytes;
}

StoredImage packBaseMap(const std::string &path, BaseFormat format, const DayAndNight &sun,
                        const ImagingOptions &options) {
  int width = 0;
  VImage source = openMap(path, options.maxWidth, &width);
  int height = width / 2;
  // The viewer shows no alpha on the base: 32 bits only when asked for.
  bool alpha = format == BaseFormat::TrueColor32;
  VImage map = resampled(asRgb(source, alpha), width, height, path);
  if (sun.enabled) {
    Bytes day = pixelsOf(map, path);
    Bytes night = sun.nightMap.empty() ? Bytes() : nightLights(sun.nightMap, width);
    lightForTheSun(day, night, width, height, sun.sunAt);
    map = imageOf(day, width, height, 3);
  }
  map = southFirst(map);
  if (format == BaseFormat::ColorMapped) {
    return quantized(map, path);
  }
  return trueColorImage(width, height, alpha ? 32 : 24, pixelsOf(swappedRedAndBlue(map), path));
}

// ---- Overlays that lie over the base ----

struct Matrix3 {
  double m[3][3];
};

// The rotation glRotatef(angle, x, y, z) makes.
static Matrix3 rotationOf(const LayerRotation &r) {
  double length = std::sqrt(double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z);
  double x = r.x / length, y = r.y / length, z = r.z / length;
  double radians = r.angle * M_PI / 180, c = std::cos(radians), s = std::sin(radians), t = 1 - c;
  return {{{x * x * t + c, x * y * t - z * s, x * z * t + y * s},
           {y * x * t + z * s, y * y * t + c, y * z * t - x * s},
           {z * x * t - y * s, z * y * t + x * s, z * z * t + c}}};
}

// The direction in the globe's frame of the point at s (0 to 1, west to east)
// and y (0 to 1, north to south, as the rows before the final flip) of a
// texture on GLU's sphere turned by turn. GLU's sphere gives texel (s, t) the
// point (sin a sin b, cos a sin b, cos b) with a = 2 pi (1 - s) and
// b = pi (1 - t); the base puts latitude asin(w.y) and longitude atan2(w.x, w.z).
static void texelDirection(const Matrix3 &turn, double s, double y, double w[3]) {
  double t = 1 - y, a = 2 * M_PI * (1 - s), b = M_PI * (1 - t);
  double q[3] = {std::sin(a) * std::sin(b), std::cos(a) * std::sin(b), std::cos(b)};
  for (int i = 0; i < 3; i++) {
    w[i] = turn.m[i][0] * q[0] + turn.m[i][1] * q[1] + turn.m[i][2] * q[2];
  }
}

// For each texel of the layer's texture (rows north first, as before the final
// flip), the pixel of a north-up equirectangular map of the same size that the
// viewer must show there for the overlay to lie over the base.
static VImage sourceCoordinates(int width, int height, int layer) {
  Matrix3 turn = rotationOf(layerRotation(layer));
  size_t bytes = size_t(width) * size_t(height) * 2 * sizeof(float);
  float *coordinates = static_cast<float *>(g_malloc(bytes)); // the image takes it over
  for (int row = 0; row < height; row++) {
    for (int column = 0; column < width; column++) {
      double w[3];
      texelDirection(turn, (column + 0.5) / width, (row + 0.5) / height, w);
      double latitude = std::asin(std::max(-1.0, std::min(1.0, w[1])));
      double longitude = std::atan2(w[0], w[2]);
      float *out = &coordinates[(size_t(row) * width + column) * 2];
      double x = (longitude / (2 * M_PI) + 0.5) * width - 0.5;
      out[0] = float(std::fmod(x + width, double(width)));
      out[1] = float((0.5 - latitude / M_PI) * height - 0.5);
    }
  }
  return VImage::new_from_memory_steal(coordinates, bytes, width, height, 2, VIPS_FORMAT_FLOAT);
}

static StoredImage packOverlay(const VImage &grey, int layer, const ImagingOptions &options,
                               const std::string &subject) {
  VImage map = grey;
  if (options.alignOverlays) {
    // The map wraps around in longitude, so it is repeated east and west for
    // the seam to sample both sides; at the poles its edge rows are copied.
    const int margin = 2;
    VImage wrapped = map.embed(map.width(), 0, map.width() * 3, map.height(),
                               VImage::option()->set("extend", VIPS_EXTEND_REPEAT))
                         .embed(0, margin, map.width() * 3, map.height() + 2 * margin,
                                VImage::option()->set("extend", VIPS_EXTEND_COPY));
    VImage coordinates = sourceCoordinates(map.width(), map.height(), layer)
                             .linear({1, 1}, {double(map.width()), double(margin)});
    map = wrapped
              .mapim(coordinates, VImage::option()->set(
                                      "interpolate", vips::VInterpolate::new_from_name("bicubic")))
              .cast(VIPS_FORMAT_UCHAR);
  }
  map = southFirst(map);
  return greyImage(map.width(), map.height(), pixelsOf(map, subject));
}

StoredImage packOverlayMap(const std::string &path, int layer, const OverlayLevels &levels,
                           const ImagingOptions &options) {
  int width = 0;
  VImage source = openMap(path, options.maxWidth, &width);
  int height = width / 2;
  // Resampled first: converting a huge map to grey costs more than resampling its colours.
  VImage map = asGrey(resampled(source, width, height, path)).copy_memory();
  if (levels.mode != LevelsMode::None) {
    Bytes bytes = pixelsOf(map, path);
    applyLevels(bytes, levels, gainFor(map, levels, path));
    map = imageOf(bytes, width, height, 1);
  }
  return packOverlay(map, layer, options, path);
}

void checkGridSpacing(const std::string &option, const std::string &value, double degrees) {
  double lines = degrees > 0 ? 90 / degrees : 0;
  if (!(degrees > 0) || std::abs(lines - std::round(lines)) > 1e-9) {
    throw ToolError{option + " " + value, "the spacing must be a number of degrees dividing 90 "
                                          "(1, 2, 5, 7.5, 10, 15, 30, ...)"};
  }
}

// ---- The grid ----

// Lines are this wide on the globe (about 1.3 pixels of the viewer's starting
// view), and never more than a twentieth of the spacing; their edges fade out
// over as much again, so that the viewer's nearest-texel sampling of the
// mipmaps finds no hard edge to step along.
static const double GRID_LINE_DEGREES = 0.35;
static const int GRID_DISC_SAMPLES = 24; // per texel: the share of its disc a line covers

static void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

static void normalize(double v[3]) {
  double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int i = 0; i < 3; i++) {
    v[i] /= length;
  }
}

// How far, in degrees, the globe's point w lies from the nearest line of the grid.
static double distanceToGrid(const double w[3], double spacing) {
  double latitude = std::asin(std::max(-1.0, std::min(1.0, w[1]))) * 180 / M_PI;
  double longitude = std::atan2(w[0], w[2]) * 180 / M_PI;
  double fromParallel = std::abs(latitude - spacing * std::round(latitude / spacing));
  double offMeridian = (longitude - spacing * std::round(longitude / spacing)) * M_PI / 180;
  // The angle from the point to the great circle of the nearest meridian.
  double fromMeridian =
      std::asin(std::min(1.0, std::abs(std::sin(offMeridian)) * std::cos(latitude * M_PI / 180))) *
      180 / M_PI;
  return std::min(fromParallel, fromMeridian);
}

// A line's strength at a distance from its middle: full across its width,
// fading smoothly to nothing over fade on either side.
static double lineStrength(double distance, double halfWidth, double fade) {
  double x = std::min(1.0, std::max(0.0, (halfWidth + fade - distance) / (2 * fade)));
  return x * x * (3 - 2 * x);
}

StoredImage packGrid(double degrees, int layer, const ImagingOptions &options) {
  int width = std::min(options.maxWidth, 1024), height = width / 2;
  double halfWidth = std::min(GRID_LINE_DEGREES, degrees / 20) / 2, fade = halfWidth;
  Matrix3 turn = rotationOf(layerRotation(options.alignOverlays ? layer : 0));
  Bytes levels(size_t(width) * size_t(height));
  // Each texel takes the share of a disc on the globe, as wide as a row of
  // texels is high, that lies on a line, from samples spread over the disc
  // where the viewer's sphere puts the texel: where the layer's own poles
  // squeeze a row into a small circle, the disc is wider than the texel. A
  // texel wholly off or on a line, judged from its centre and the disc's
  // reach, takes no samples.
  double radius = M_PI / height / 2 * 1.2, reach = radius * 180 / M_PI; // radians, degrees
  auto drawRows = [&](int first, int step) {
    for (int row = first; row < height; row += step) {
      for (int column = 0; column < width; column++) {
        double centre[3];
        texelDirection(turn, (column + 0.5) / width, (row + 0.5) / height, centre);
        double distance = distanceToGrid(centre, degrees);
        double covered = 0;
        if (distance + reach < halfWidth - fade) {
          covered = 1;
        } else if (distance - reach < halfWidth + fade) {
          // A tangent basis at the centre, and samples spread evenly over the disc.
          double helper[3] = {std::abs(centre[0]) < 0.9 ? 1.0 : 0.0,
                              std::abs(centre[0]) < 0.9 ? 0.0 : 1.0, 0};
          double east[3], north[3];
          cross(helper, centre, east);
          normalize(east);
          cross(centre, east, north);
          for (int sample = 0; sample < GRID_DISC_SAMPLES; sample++) {
            // Vogel's spiral: equal areas of the disc, no grid to alias with.
            double r = radius * std::sqrt((sample + 0.5) / GRID_DISC_SAMPLES);
            double angle = sample * 2.399963229728653;
            double w[3];
            for (int i = 0; i < 3; i++) {
              w[i] = centre[i] + r * (std::cos(angle) * east[i] + std::sin(angle) * north[i]);
            }
            normalize(w);
            covered += lineStrength(distanceToGrid(w, degrees), halfWidth, fade);
          }
          covered /= GRID_DISC_SAMPLES;
        }
        // Rows north first here, as the maps before their flip.
        levels[size_t(row) * size_t(width) + size_t(column)] =
            uint8_t(std::lround(255.0 * covered));
      }
    }
  };
  int threads = int(std::max(1u, std::min(16u, std::thread::hardware_concurrency())));
  std::vector<std::thread> workers;
  for (int i = 1; i < threads; i++) {
    workers.emplace_back(drawRows, i, threads);
  }
  drawRows(0, threads);
  for (std::thread &worker : workers) {
    worker.join();
  }
  return greyImage(width, height,
                   pixelsOf(southFirst(imageOf(levels, width, height, 1)), "--grid"));
}

// The strip is 2.3 by 0.15 on screen: nearly 16:1.
static int stripHeightFor(int width) {
  return std::max(1, width / 16);
}

StoredImage packStripImage(const std::string &path, const ImagingOptions &options) {
  VImage source = openImage(path);
  int width = powerOfTwoNear(source.width(), options.maxWidth);
  VImage strip = asGrey(resampled(source, width, stripHeightFor(width), path)); // top row first
  return greyImage(strip.width(), strip.height(), pixelsOf(strip, path));
}

// The DejaVu Sans file fontconfig knows of, or a ToolError.
static std::string dejaVuSansFile() {
  FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("DejaVu Sans"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern *match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  std::string file;
  FcChar8 *family = nullptr, *path = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
      std::string(reinterpret_cast<char *>(family)) == "DejaVu Sans" &&
      FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
    file = reinterpret_cast<char *>(path);
  }
  if (match != nullptr) {
    FcPatternDestroy(match);
  }
  if (file.empty()) {
    throw ToolError{"--caption", "the font DejaVu Sans is not installed (fonts-dejavu-core)"};
  }
  return file;
}

// The first row of the strip's picture that the globe leaves visible at the
// middle of the strip at the starting view. The globe's outline, seen from the
// eye at distance d, meets the strip's plane (z = 0) in a circle of radius
// d / sqrt(d^2 - 1): the strip's top middle is behind it.
static int firstVisibleRow(int height) {
  double d = -double(START_VIEW_DISTANCE);
  double outline = d / std::sqrt(d * d - 1);
  double hidden = (outline + STRIP_TOP) / (STRIP_TOP - STRIP_BOTTOM); // a share of the strip
  return int(std::ceil(std::max(0.0, hidden) * height));
}

static const int MIN_CAPTION_STRIP_HEIGHT = 16;
static const int MIN_CAPTION_FONT_SIZE = 8; // pixels: below it a caption cannot be read

// The text set at a font size, as libvips draws it (white on black, 0 to 255).
static VImage setText(const std::string &markup, int size) {
  std::string font = "DejaVu Sans " + std::to_string(size);
  try {
    vips::VOption *settings = VImage::option()->set("font", font.c_str())->set("dpi", 72);
    // The font file is handed over once: libvips registers it for the rest of
    // the run, and its table of registered files does not survive a second
    // registration (a use after free in libvips 8.14).
    static bool fontRegistered = false;
    if (!fontRegistered) {
      settings->set("fontfile", dejaVuSansFile().c_str());
      fontRegistered = true;
    }
    return VImage::text(markup.c_str(), settings).copy_memory();
  } catch (vips::VError &error) {
    vips_error_clear();
    throw ToolError{"--caption", firstLine(error.what())};
  }
}

StoredImage packCaption(const std::string &text, const ImagingOptions &options) {
  if (text.empty()) {
    throw ToolError{"--caption", "the text is empty"};
  }
  if (!g_utf8_validate(text.c_str(), gssize(text.size()), nullptr)) {
    throw ToolError{"--caption", "the text is not valid UTF-8"};
  }
  int width = std::min(options.maxWidth, 1024), height = stripHeightFor(width);
  if (height < MIN_CAPTION_STRIP_HEIGHT) {
    throw ToolError{"--caption", "the strip is " + std::to_string(height) +
                                     " pixels high at --max-width " +
                                     std::to_string(options.maxWidth) +
                                     ", too low for text (--max-width 256 or more)"};
  }
  // libvips reads its text as Pango markup: escaped, the caption is taken as it is written.
  std::unique_ptr<gchar, void (*)(gpointer)> markup(
      g_markup_escape_text(text.c_str(), gssize(text.size())), g_free);
  int margin = std::max(1, height / 16), top = firstVisibleRow(height) + margin;
  int room = height - margin - top, across = width - 2 * margin;
  // The largest size whose ink fits the visible part of the strip.
  VImage ink = setText(markup.get(), room);
  for (int size = room; ink.height() > room && size > MIN_CAPTION_FONT_SIZE; size--) {
    ink = setText(markup.get(), size - 1);
  }
  if (ink.height() > room) {
    throw ToolError{"--caption", "the text is " + std::to_string(ink.height()) +
                                     " pixels high and the strip shows " + std::to_string(room) +
                                     " below the globe (is it on several lines?)"};
  }
  if (ink.width() > across) {
    throw ToolError{"--caption", "the text is " + std::to_string(ink.width()) +
                                     " pixels wide and the strip holds " + std::to_string(across)};
  }
  VImage strip =
      ink.embed((width - ink.width()) / 2, top + (room - ink.height()) / 2, width, height);
  return greyImage(width, height, pixelsOf(strip.cast(VIPS_FORMAT_UCHAR), "--caption"));
}

StoredImage neutralImage() {
  return greyImage(2, 1, Bytes(2, 0));
}
