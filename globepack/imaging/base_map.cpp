/*
 * Makes the stored base map in two steps: readBaseMap resamples the picture, then packBaseMap
 * lights it, turns it south row first and encodes it as true colour or as a colour map with
 * indices. Lighting comes before the flip, while the rows still run from the north, and before
 * quantizing, so that the 256 colours are chosen from the lit pixels.
 */
#include "base_map.h"

#include <libimagequant.h>
#include <memory>

#include "vips_helpers.h"

using vips::VImage;

// The viewer stores red, green, blue as blue, green, red.
static VImage swappedRedAndBlue(const VImage &rgb) {
  VImage bgr = rgb.extract_band(2).bandjoin(rgb.extract_band(1)).bandjoin(rgb.extract_band(0));
  // Alpha stays the fourth band, so RGBA becomes BGRA.
  return rgb.bands() == 4 ? bgr.bandjoin(rgb.extract_band(3)) : bgr;
}

// Takes red, green, blue order, unlike the true-colour path: here the swap happens as the palette
// is written out.
static StoredImage quantized(const VImage &rgb, const std::string &subject) {
  // libimagequant reads four bytes a pixel, so a three-band map gets an opaque alpha.
  VImage rgba = rgb.bands() == 4 ? rgb : rgb.bandjoin_const({255});
  Bytes pixels = pixelsOf(rgba, subject);
  int width = rgba.width(), height = rgba.height();
  std::unique_ptr<liq_attr, void (*)(liq_attr *)> attributes(liq_attr_create(), liq_attr_destroy);
  liq_set_max_colors(attributes.get(), COLOR_MAP_ENTRIES);
  // The image refers to pixels without copying them, so pixels must outlive it and stay unchanged.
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
  // Fetched after the remapping, which may still adjust the palette's colours.
  const liq_palette *palette = liq_get_palette(result);
  Bytes colorMap(COLOR_MAP_BYTES, 0); // entries the palette leaves unused stay black
  for (unsigned i = 0; i < palette->count; i++) {
    // Entry i fills bytes 3i to 3i + 2: entry 2 puts its blue, green and red at 6, 7 and 8.
    colorMap[3 * i] = palette->entries[i].b;
    colorMap[3 * i + 1] = palette->entries[i].g;
    colorMap[3 * i + 2] = palette->entries[i].r;
  }
  return colorMappedImage(width, height, std::move(colorMap), std::move(indices));
}

VImage readBaseMap(const OpenedImage &base, BaseFormat format, int width, long long maxPixels) {
  // The viewer shows no alpha on the base: 32 bits only when asked for.
  return readResampled(base, width, width / 2, maxPixels,
                       format == BaseFormat::TrueColor32 ? StoredBands::Rgba : StoredBands::Rgb);
}

StoredImage packBaseMap(VImage map, BaseFormat format, const DayAndNight &sun,
                        const std::string &subject) {
  if (sun.enabled) {
    lightForTheSun(map, sun);
  }
  VImage stored = southFirst(map);
  if (format == BaseFormat::ColorMapped) {
    return quantized(stored, subject);
  }
  int depth = format == BaseFormat::TrueColor32 ? 32 : 24;
  return trueColorImage(stored.width(), stored.height(), depth,
                        pixelsOf(swappedRedAndBlue(stored), subject));
}
