// The strip as a caption, set by libvips (Pango) in DejaVu Sans, found through fontconfig.
#pragma once

#include <string>

#include "image_layout.h"
#include "imaging_options.h"

// Why text cannot be a caption for a build at maxWidth, or "" when it may be
// one: it is valid UTF-8 on one line, without control characters or the
// direction controls that reorder it, and not too long for the strip to hold
// at any size.
std::string captionTextProblem(const std::string &text, int maxWidth);

// The text, literally (as captionTextProblem accepts it), white on black,
// centred in the part of the strip the globe leaves visible at the viewer's
// starting view. Throws a ToolError about "--caption" when it cannot be set
// there legibly; warns, on standard error, of characters no installed font has.
StoredImage packCaption(const std::string &text, const ImagingOptions &options);

// Text (taken literally) set in DejaVu Sans at size pixels, as the caption
// is: its ink, white on black, rows top first. Throws a ToolError about subject.
struct TextInk {
  int width, height;
  Bytes levels;
};
TextInk inkOfText(const std::string &text, int size, const std::string &subject);
