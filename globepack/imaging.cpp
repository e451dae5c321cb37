#include "imaging.h"

#include <cmath>
#include <fontconfig/fontconfig.h>
#include <libimagequant.h>
#include <memory>
#include <vips/vips8>

#include "layer_rotation.h"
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
}

// libvips reports a failure with a paragraph; its first line says what went wrong.
static std::string firstLine(const char *text) {
  std::string line = text ? text : "";
  line = line.substr(0, line.find('\n'));
  return line.empty() ? "cannot be decoded" : line;
}

static VImage openImage(const std::string &path) {
  try {
    // Fail on truncated or damaged files rather than leaving part of the picture grey.
    VImage image = VImage::new_from_file(path.c_str(),
                                         VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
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

static VImage resampled(const VImage &image, int width, int height) {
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
  return out;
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

StoredImage packBaseMap(const std::string &path, BaseFormat format, const ImagingOptions &options) {
  VImage source = openImage(path);
  int width = powerOfTwoNear(source.width(), options.maxWidth);
  bool alpha =
      format == BaseFormat::TrueColor32 || (format == BaseFormat::Automatic && source.has_alpha());
  VImage map = southFirst(resampled(asRgb(source, alpha), width, width / 2));
  if (format == BaseFormat::ColorMapped) {
    return quantized(map, path);
  }
  return trueColorImage(width, width / 2, alpha ? 32 : 24, pixelsOf(swappedRedAndBlue(map), path));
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

// For each texel of the layer's texture (rows north first, as before the final
// flip), the pixel of a north-up equirectangular map of the same size that the
// viewer must show there for the overlay to lie over the base.
//
// GLU's sphere gives texel (s, t) the point (sin a sin b, cos a sin b, cos b)
// with a = 2 pi (1 - s) and b = pi (1 - t). The layer's rotation takes it to
// the direction w in the globe's frame, where the base puts latitude
// asin(w.y) and longitude atan2(w.x, w.z).
static VImage sourceCoordinates(int width, int height, int layer) {
  Matrix3 turn = rotationOf(layerRotation(layer));
  size_t bytes = size_t(width) * size_t(height) * 2 * sizeof(float);
  float *coordinates = static_cast<float *>(g_malloc(bytes)); // the image takes it over
  for (int row = 0; row < height; row++) {
    double t = 1 - (row + 0.5) / height, b = M_PI * (1 - t);
    for (int column = 0; column < width; column++) {
      double s = (column + 0.5) / width, a = 2 * M_PI * (1 - s);
      double q[3] = {std::sin(a) * std::sin(b), std::cos(a) * std::sin(b), std::cos(b)};
      double w[3];
      for (int i = 0; i < 3; i++) {
        w[i] = turn.m[i][0] * q[0] + turn.m[i][1] * q[1] + turn.m[i][2] * q[2];
      }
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

StoredImage packOverlayMap(const std::string &path, int layer, const ImagingOptions &options) {
  VImage source = openImage(path);
  int width = powerOfTwoNear(source.width(), options.maxWidth);
  return packOverlay(resampled(asGrey(source), width, width / 2), layer, options, path);
}

void checkGridSpacing(int degrees) {
  if (degrees <= 0 || 90 % degrees != 0) {
    throw ToolError{"--grid " + std::to_string(degrees),
                    "the spacing must be a divisor of 90 degrees"};
  }
}

StoredImage packGrid(int degrees, int layer, const ImagingOptions &options) {
  int width = std::min(options.maxWidth, 2048), height = width / 2;
  double spacing = width * degrees / 360.0;
  double thickness = std::max(1.0, width / 512.0); // about 2 pixels on screen
  VImage xy = VImage::xyz(width, height);
  // A pixel is on a line when its centre is within half a line of a multiple of the spacing.
  auto onLine = [&](const VImage &position) {
    return (position + (0.5 + thickness / 2)).remainder_const({spacing}) < thickness;
  };
  VImage lines = onLine(xy.extract_band(0)) | onLine(xy.extract_band(1));
  return packOverlay(lines.ifthenelse(255, 0).cast(VIPS_FORMAT_UCHAR), layer, options, "--grid");
}

// The strip is 2.3 by 0.15 on screen: nearly 16:1.
static int stripHeightFor(int width) {
  return std::max(1, width / 16);
}

StoredImage packStripImage(const std::string &path, const ImagingOptions &options) {
  VImage source = openImage(path);
  int width = powerOfTwoNear(source.width(), options.maxWidth);
  VImage strip = resampled(asGrey(source), width, stripHeightFor(width)); // top row first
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

StoredImage packCaption(const std::string &text, const ImagingOptions &options) {
  if (text.empty()) {
    throw ToolError{"--caption", "the text is empty"};
  }
  int width = std::min(options.maxWidth, 1024), height = stripHeightFor(width);
  int margin = height / 4;
  VImage ink;
  try {
    std::string font = "DejaVu Sans " + std::to_string(height * 5 / 8);
    ink = VImage::text(text.c_str(), VImage::option()
                                         ->set("font", font.c_str())
                                         ->set("fontfile", dejaVuSansFile().c_str())
                                         ->set("dpi", 72));
  } catch (vips::VError &error) {
    vips_error_clear();
    throw ToolError{"--caption", firstLine(error.what())};
  }
  if (ink.width() > width - 2 * margin || ink.height() > height) {
    throw ToolError{"--caption", "the text is " + std::to_string(ink.width()) +
                                     " pixels wide and the strip holds " +
                                     std::to_string(width - 2 * margin)};
  }
  VImage strip = ink.embed((width - ink.width()) / 2, (height - ink.height()) / 2, width, height);
  return greyImage(width, height, pixelsOf(strip.cast(VIPS_FORMAT_UCHAR), "--caption"));
}

StoredImage neutralImage() {
  return greyImage(2, 1, Bytes(2, 0));
}
