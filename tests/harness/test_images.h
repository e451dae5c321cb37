// Small images in the data file's stored layout, built in code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_layout.h"

using Bytes = std::vector<uint8_t>;

// One stored image: the header fields and the bytes that follow it. The
// fields are free, so that broken images can be built as easily as good ones.
struct StoredImage : StoredHeader {
  Bytes body; // what follows the header: ID bytes, colour map, pixels, as stored

  Bytes encode() const;
};

// Pixels are given as stored: blue, green, red (alpha) for true colour.
StoredImage trueColorImage(int width, int height, int depth, const Bytes &pixels);
StoredImage greyImage(int width, int height, const Bytes &pixels, int depth = 8);
// colorMap: 256 blue, green, red triples (768 bytes); indices one byte a pixel.
StoredImage colorMappedImage(int width, int height, const Bytes &colorMap, const Bytes &indices);

// Uniform images of a size, for where only the kind matters.
StoredImage solidTrueColor(int width, int height, uint8_t blue, uint8_t green, uint8_t red);
StoredImage solidGrey(int width, int height, uint8_t level);

// Joins images into the bytes of a data file.
Bytes joinImages(const std::vector<StoredImage> &images);

// Writes bytes to a file.
void writeFile(const std::string &path, const Bytes &bytes);
