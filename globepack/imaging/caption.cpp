#include "caption.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fontconfig/fontconfig.h>
#include <iostream>
#include <memory>
#include <vector>

#include "viewer_constants.h"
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
static VImage setText(const std::string &markup, int size, const std::string &subject) {
  std::string font = "DejaVu Sans " + std::to_string(size);
  return orToolError(subject, [&] {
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

// Where a caption goes in the strip at a build's widest image: the strip's
// size, and the part of it the globe leaves visible, within a margin.
struct CaptionStrip {
  int width, height, margin, top, room, across;
};

static CaptionStrip captionStrip(int maxWidth) {
  CaptionStrip strip;
  strip.width = std::min(maxWidth, 1024);
  strip.height = stripHeightFor(strip.width);
  strip.margin = std::max(1, strip.height / 16);
  strip.top = firstVisibleRow(strip.height) + strip.margin;
  strip.room = strip.height - strip.margin - strip.top;
  strip.across = strip.width - 2 * strip.margin;
  return strip;
}

static bool isLineBreak(gunichar c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

// The embeddings, overrides and isolates reorder the text around them, so
// that the strip reads otherwise than the command line shows it. The marks
// (U+200E, U+200F) only settle the direction of neutral characters beside
// them, as mixed-script captions need, and stay allowed.
static bool isDirectionControl(gunichar c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

static std::string codePoint(gunichar c) {
  char text[16];
  snprintf(text, sizeof text, "U+%04X", unsigned(c));
  return text;
}

std::string captionTextProblem(const std::string &text, int maxWidth) {
  if (text.empty()) {
    return "the text is empty";
  }
  if (!g_utf8_validate(text.c_str(), gssize(text.size()), nullptr)) {
    return "the text is not valid UTF-8";
  }
  size_t characters = 0;
  bool blank = true;
  for (const char *at = text.c_str(); *at != '\0'; at = g_utf8_next_char(at)) {
    gunichar c = g_utf8_get_char(at);
    blank = blank && g_unichar_isspace(c);
    std::string where = " (character " + std::to_string(++characters) + ")";
    if (isLineBreak(c)) {
      return "the text holds a line break" + where + ": the strip shows one line";
    }
    if (g_unichar_iscntrl(c)) {
      return "the text holds the control character " + codePoint(c) + where +
             ": the strip takes printable text";
    }
    if (isDirectionControl(c)) {
      return "the text holds the direction control " + codePoint(c) + where +
             ": the strip shows the characters in the order given";
    }
  }
  if (blank) {
    return "the text is only spaces: nothing to draw";
  }
  CaptionStrip strip = captionStrip(maxWidth);
  if (strip.height < MIN_CAPTION_STRIP_HEIGHT) {
    return "the strip is " + std::to_string(strip.height) + " pixels high at --max-width " +
           std::to_string(maxWidth) + ", too low for text (--max-width 256 or more)";
  }
  // No character is narrower than two pixels at a legible size: a longer
  // text cannot fit, and is refused before it is set at all.
  size_t most = size_t(strip.across / 2);
  if (characters > most) {
    return "the text is " + std::to_string(characters) + " characters long and the strip holds " +
           std::to_string(most) + " at most";
  }
  return "";
}

// Characters Pango draws as nothing of their own: format characters
// (joiners, direction marks) and variation selectors.
static bool drawsNoGlyph(gunichar c) {
  return g_unichar_type(c) == G_UNICODE_FORMAT || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xE0100 && c <= 0xE01EF);
}

// Warns of the characters of text that no installed font has, which Pango
// draws as boxes: it sets the caption in DejaVu Sans and falls back on the
// fonts fontconfig sorts after it (a colour emoji font among them, when one
// is installed).
static void warnOfMissingGlyphs(const std::string &text) {
  FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("DejaVu Sans"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcCharSet *coverage = nullptr;
  FcFontSet *fonts = FcFontSort(nullptr, pattern, FcTrue, &coverage, &result);
  std::vector<gunichar> missing;
  for (const char *at = text.c_str(); *at != '\0'; at = g_utf8_next_char(at)) {
    gunichar c = g_utf8_get_char(at);
    bool covered = coverage != nullptr && FcCharSetHasChar(coverage, c);
    if (!covered && !drawsNoGlyph(c) &&
        std::find(missing.begin(), missing.end(), c) == missing.end()) {
      missing.push_back(c);
    }
  }
  if (coverage != nullptr) {
    FcCharSetDestroy(coverage);
  }
  if (fonts != nullptr) {
    FcFontSetDestroy(fonts);
  }
  FcPatternDestroy(pattern);
  if (missing.empty()) {
    return;
  }
  std::string named;
  for (size_t i = 0; i < missing.size() && i < 8; i++) {
    char glyph[8] = {};
    g_unichar_to_utf8(missing[i], glyph);
    named += (i == 0 ? "" : ", ") + codePoint(missing[i]) + " " + glyph;
  }
  if (missing.size() > 8) {
    named += " and " + std::to_string(missing.size() - 8) + " more";
  }
  sayOnStandardError("globepack: --caption: warning: no installed font has " + named +
                     "; drawn as boxes\n");
}

StoredImage packCaption(const std::string &text, const ImagingOptions &options) {
  std::string problem = captionTextProblem(text, options.maxWidth);
  if (!problem.empty()) {
    throw ToolError{"--caption", problem};
  }
  warnOfMissingGlyphs(text);
  CaptionStrip strip = captionStrip(options.maxWidth);
  int room = strip.room;
  // libvips reads its text as Pango markup: escaped, the caption is taken as it is written.
  std::unique_ptr<gchar, void (*)(gpointer)> markup(
      g_markup_escape_text(text.c_str(), gssize(text.size())), g_free);
  // The largest size whose ink fits the visible part of the strip.
  VImage ink = setText(markup.get(), room, "--caption");
  for (int size = room; ink.height() > room && size > MIN_CAPTION_FONT_SIZE; size--) {
    ink = setText(markup.get(), size - 1, "--caption");
  }
  if (ink.height() > room) {
    throw ToolError{"--caption", "the text is " + std::to_string(ink.height()) +
                                     " pixels high and the strip shows " + std::to_string(room) +
                                     " below the globe at --max-width " +
                                     std::to_string(options.maxWidth)};
  }
  if (ink.width() > strip.across) {
    throw ToolError{"--caption", "the text is " + std::to_string(ink.width()) +
                                     " pixels wide and the strip holds " +
                                     std::to_string(strip.across)};
  }
  VImage image = ink.embed((strip.width - ink.width()) / 2, strip.top + (room - ink.height()) / 2,
                           strip.width, strip.height);
  return greyImage(strip.width, strip.height, pixelsOf(image.cast(VIPS_FORMAT_UCHAR), "--caption"));
}

TextInk inkOfText(const std::string &text, int size, const std::string &subject) {
  std::unique_ptr<gchar, void (*)(gpointer)> markup(
      g_markup_escape_text(text.c_str(), gssize(text.size())), g_free);
  VImage ink = setText(markup.get(), size, subject).cast(VIPS_FORMAT_UCHAR);
  return {ink.width(), ink.height(), pixelsOf(ink, subject)};
}
