// The compact form of a data file for the web page, which `globepack web`
// writes beside it (vantor.web beside vantor.dat). The page rebuilds the stored
// layout from it before the viewer starts, so that the viewer reads the same
// vantor.dat as natively; web/data_form.js reads the form and says how it is
// laid out. Headers and colour maps are kept as they are, pixel blocks become
// pictures the browser decodes (WebP for the base and overlay one, lossless
// PNG for overlay two, the strip and colour-map indices), 32-bit blocks are
// gzip-compressed.
#pragma once

#include <string>

#include "image_layout.h"

struct WebFormOptions {
  int quality = 0;       // of the WebP pictures, 1 to 100 (web's --quality)
  bool lossless = false; // PNG for every picture: the page rebuilds the file byte for byte
};

// The largest data file a compact form holds: its sizes count in 32 bits.
const long long WEB_FORM_MAX_FILE = 1LL << 31;

// The compact form of a data file the viewer loads cleanly (as `globepack
// list` reports it); throws a ToolError naming subject otherwise.
Bytes packWebForm(const Bytes &dataFile, const WebFormOptions &options, const std::string &subject);

// Whether bytes start as a compact form does.
bool isWebForm(const uint8_t *bytes, size_t size);

// The data file a compact form stands for, byte for byte where its parts are
// lossless; throws a ToolError naming subject when the form is damaged.
// Every part's size is checked against the form before anything is decoded.
Bytes unpackWebForm(const Bytes &form, const std::string &subject);
