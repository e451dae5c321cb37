#include "vips_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <new>

using vips::VImage;

ToolError vipsFailure(const std::string &subject, const vips::VError &error) {
  vips_error_clear();
  // libvips reports a failure with a paragraph; its first line says what went wrong.
  std::string line = error.what() ? error.what() : "";
  line = line.substr(0, line.find('\n'));
  return ToolError{subject, line.empty() ? "cannot be decoded" : line};
}

Bytes pixelsOf(const VImage &image, const std::string &subject) {
  return orToolError(subject, [&] {
    // Written straight into the bytes handed back: a huge map is not held twice.
    Bytes bytes(VIPS_IMAGE_SIZEOF_IMAGE(image.get_image()));
    VImage target = VImage::new_from_memory(bytes.data(), bytes.size(), image.width(),
                                            image.height(), image.bands(), image.format());
    image.write(target);
    return bytes;
  });
}

static void onEval(VipsImage *, VipsProgress *progress, void *pass) {
  static_cast<const ProgressPass *>(pass)->report(progress->percent, 100);
}

// libvips' last eval may come short of 100%: the end is the whole.
static void onPostEval(VipsImage *, VipsProgress *, void *pass) {
  static_cast<const ProgressPass *>(pass)->report(100, 100);
}

ImageProgress::ImageProgress(const VImage &watched, const ProgressPass &pass) : image(watched) {
  if (pass.progress != nullptr) {
    vips_image_set_progress(image.get_image(), TRUE);
    handler = g_signal_connect(image.get_image(), "eval", G_CALLBACK(onEval),
                               const_cast<ProgressPass *>(&pass));
    ended = g_signal_connect(image.get_image(), "posteval", G_CALLBACK(onPostEval),
                             const_cast<ProgressPass *>(&pass));
  }
}

ImageProgress::~ImageProgress() {
  if (handler != 0) {
    g_signal_handler_disconnect(image.get_image(), handler);
    g_signal_handler_disconnect(image.get_image(), ended);
    vips_image_set_progress(image.get_image(), FALSE);
  }
}

VImage inMemory(const VImage &image, const char *passName) {
  if (image.get_image()->dtype == VIPS_IMAGE_SETBUF ||
      image.get_image()->dtype == VIPS_IMAGE_SETBUF_FOREIGN ||
      image.get_image()->dtype == VIPS_IMAGE_MMAPIN ||
      image.get_image()->dtype == VIPS_IMAGE_MMAPINRW) {
    return image; // already there, as copy_memory would hand it back
  }
  ProgressPass pass(passName);
  VImage target = VImage::new_memory();
  {
    ImageProgress reported(target, pass);
    image.write(target);
  }
  return target;
}

VImage resampled(const VImage &image, int width, int height) {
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

// Whether the profile embedded in image is libvips' own sRGB, which a
// conversion to sRGB would only round.
static bool taggedWithLibvipsSrgb(const VImage &image) {
  const void *embedded = nullptr, *srgb = nullptr;
  size_t embeddedSize = 0, srgbSize = 0;
  if (vips_image_get_blob(image.get_image(), VIPS_META_ICC_NAME, &embedded, &embeddedSize) != 0) {
    vips_error_clear();
    return false;
  }
  VipsBlob *builtin = nullptr;
  if (vips_profile_load("srgb", &builtin, nullptr) != 0 || builtin == nullptr) {
    vips_error_clear();
    return false;
  }
  srgb = vips_blob_get(builtin, &srgbSize);
  bool same = srgbSize == embeddedSize && memcmp(srgb, embedded, srgbSize) == 0;
  vips_area_unref(VIPS_AREA(builtin));
  return same;
}

VImage inSrgb(const VImage &image) {
  VImage in = image;
  if (in.coding() == VIPS_CODING_RAD) {
    in = in.rad2float();
  }
  bool tagged = in.get_typeof(VIPS_META_ICC_NAME) != 0;
  VipsInterpretation interpretation = in.interpretation();
  bool cmyk = interpretation == VIPS_INTERPRETATION_CMYK && in.bands() >= 4;
  if (!cmyk && (!tagged || taggedWithLibvipsSrgb(in))) {
    return in;
  }
  bool grey = in.bands() < 3;
  VImage srgb = in.icc_transform(
      "srgb",
      VImage::option()->set("embedded", tagged)->set("input_profile", cmyk ? "cmyk" : "srgb"));
  return grey ? srgb.colourspace(VIPS_INTERPRETATION_B_W) : srgb;
}

// The colour bands of image in sRGB and its alpha, if any, as the last band.
static VImage rgbAndAlpha(const VImage &image, bool *alpha) {
  *alpha = image.has_alpha();
  VImage rgb = image.colourspace(VIPS_INTERPRETATION_sRGB);
  VImage colour = rgb.extract_band(0, VImage::option()->set("n", 3));
  return *alpha ? colour.bandjoin(rgb.extract_band(rgb.bands() - 1)) : colour;
}

VImage asRgb(const VImage &image) {
  bool alpha = false;
  VImage rgb = rgbAndAlpha(image, &alpha);
  if (alpha) {
    rgb = rgb.flatten(VImage::option()->set("background", std::vector<double>{0, 0, 0}));
  }
  return rgb.cast(VIPS_FORMAT_UCHAR);
}

VImage asRgba(const VImage &image) {
  bool alpha = false;
  VImage rgba = rgbAndAlpha(image, &alpha);
  return (alpha ? rgba : rgba.bandjoin_const({255})).cast(VIPS_FORMAT_UCHAR);
}

VImage asGrey(const VImage &image) {
  VImage grey = image;
  if (image.has_alpha()) {
    grey = image.flatten(VImage::option()->set("background", std::vector<double>{0}));
  }
  return grey.colourspace(VIPS_INTERPRETATION_B_W).extract_band(0).cast(VIPS_FORMAT_UCHAR);
}

VImage southFirst(const VImage &map) {
  return map.flip(VIPS_DIRECTION_VERTICAL);
}

// libvips reads a memory image lazily, long after the bytes it was made from
// may be gone: the image owns a copy.
VImage imageOf(const Bytes &bytes, int width, int height, int bands) {
  void *copy = g_try_malloc(bytes.size());
  if (copy == nullptr) {
    throw std::bad_alloc();
  }
  memcpy(copy, bytes.data(), bytes.size());
  return VImage::new_from_memory_steal(copy, bytes.size(), width, height, bands, VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation",
                                  bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
}
