#include "caption.h"

#include <algorithm>
#include <cmath>
#include <fontconfig/fontconfig.h>
#include <memory>

#include "layer_rotation.h"
#include "strip.h"
#include "vips_helpers.h"

using vips::VImage;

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
  return orToolError("--caption", [&] {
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
  });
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
