// Small images in the data file's stored layout, built in code with the
// layout's own writer (image_layout.h).
#pragma once

#include <string>

#include "image_layout.h"

// Uniform images of a size, for where only the kind matters.
StoredImage solidTrueColor(int width, int height, uint8_t blue, uint8_t green, uint8_t red);
StoredImage solidGrey(int width, int height, uint8_t level);

// Writes bytes to a file.
void writeFile(const std::string &path, const Bytes &bytes);
