// Writing data files: images in the stored layout, one after another, and
// the file put in place only once it is whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_layout.h"

using Bytes = std::vector<uint8_t>;

// One image ready to store: its header and the bytes after it (colour map and pixels).
struct PackedImage {
  StoredHeader header;
  Bytes body;
};

// A true-colour image of width x height from pixels stored blue, green, red
// (depth 24) or blue, green, red, alpha (depth 32), south row first.
PackedImage packTrueColor(int width, int height, int depth, Bytes pixels);

// An 8-bit greyscale image.
PackedImage packGrey(int width, int height, Bytes levels);

// A colour-mapped image: 256 entries of blue, green, red, and one index a pixel.
PackedImage packColorMapped(int width, int height, Bytes colorMap, Bytes indices);

// Writes the images to path through a temporary file beside it, renamed over
// path at the end; on failure nothing at path changes. Returns "" or the reason.
std::string writeDataFile(const std::string &path, const std::vector<PackedImage> &images);
