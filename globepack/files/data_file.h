// Data files as globepack writes them: the four images in the stored layout
// of image_layout.h, one after another.
#pragma once

#include <vector>

#include "image_layout.h"
#include "output_file.h"

// Writes the images to target as output_file.h writes any output, once the
// file they make is one the viewer reads cleanly. Returns "" or the reason.
std::string writeDataFile(const OutputTarget &target, const std::vector<StoredImage> &images);

// What a left-out slot gets: a black image, which adds nothing.
StoredImage neutralImage();
