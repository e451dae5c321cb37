#include "vips_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <malloc.h>

using vips::VImage;

ToolError vipsFailure(const std::string &subject, const vips::VError &error) {
  vips_error_clear();
  // libvips reports a failure with a paragraph; its first line says what went wrong.
  std::string line = error.what() ? error.what() : "";
  line = line.substr(0, line.find('\n'));
  return ToolError{subject, line.empty() ? "cannot be decoded" : line};
}

VImage openImage(const std::string &path) {
  VImage image = orToolError(path, [&] {
    // Fail on truncated or damaged files rather than leaving part of the
    // picture grey. Read top to bottom once, so that a huge map streams
    // through the resampling instead of being decoded whole to a temporary file.
    return VImage::new_from_file(path.c_str(), VImage::option()
                                                   ->set("fail_on", VIPS_FAIL_ON_TRUNCATED)
                                                   ->set("access", VIPS_ACCESS_SEQUENTIAL));
  });
  if (image.width() <= 0 || image.height() <= 0) {
    throw ToolError{path, "the image is empty"};
  }
  return image;
}

Bytes pixelsOf(const VImage &image, const std::string &subject) {
  return orToolError(subject, [&] {
    size_t size = 0;
    void *memory = image.write_to_memory(&size);
    Bytes bytes(static_cast<uint8_t *>(memory), static_cast<uint8_t *>(memory) + size);
    g_free(memory);
    return bytes;
  });
}

int powerOfTwoNear(int size, int limit) {
  int power = 2;
  while (power < limit && std::log2(double(size)) > std::log2(double(power)) + 0.5) {
    power *= 2;
  }
  return power;
}

VImage resampled(const VImage &image, int width, int height, const std::string &subject) {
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
  VImage stored = orToolError(subject, [&] { return out.copy_memory(); });
  // The decoder's and the resampler's buffers go back to the system before
  // the next map is read, so that two huge maps never take their room at once.
  malloc_trim(0);
  return stored;
}

// A map is 2:1; anything else is stretched to it, and the user is told.
static void warnUnlessTwoToOne(const VImage &source, const std::string &path, int width) {
  if (std::abs(double(source.width()) / source.height() - 2.0) > 0.01) {
    std::cerr << "globepack: " << path << ": warning: " << source.width() << " x "
              << source.height() << " is not 2:1; stretched to " << width << " x " << width / 2
              << "\n";
  }
}

VImage openMap(const std::string &path, int maxWidth, int *width) {
  VImage source = openImage(path);
  if (*width == 0) {
    *width = powerOfTwoNear(source.width(), maxWidth);
  }
  warnUnlessTwoToOne(source, path, *width);
  return source;
}

VImage asRgb(VImage image, bool withAlpha) {
  bool alpha = image.has_alpha();
  image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  if (alpha && !withAlpha) {
    image = image.flatten(VImage::option()->set("background", std::vector<double>{0, 0, 0}));
  } else if (!alpha && withAlpha) {
    image = image.bandjoin_const({255});
  }
  return image.cast(VIPS_FORMAT_UCHAR);
}

VImage asGrey(VImage image) {
  if (image.has_alpha()) {
    image = image.flatten(VImage::option()->set("background", std::vector<double>{0}));
  }
  return image.colourspace(VIPS_INTERPRETATION_B_W).extract_band(0).cast(VIPS_FORMAT_UCHAR);
}

VImage southFirst(const VImage &map) {
  return map.flip(VIPS_DIRECTION_VERTICAL);
}

// libvips reads a memory image lazily, long after the bytes it was made from
// may be gone: the image owns a copy.
VImage imageOf(const Bytes &bytes, int width, int height, int bands) {
  void *copy = g_malloc(bytes.size());
  memcpy(copy, bytes.data(), bytes.size());
  return VImage::new_from_memory_steal(copy, bytes.size(), width, height, bands, VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation",
                                  bands == 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
}
