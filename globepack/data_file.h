// Writing data files: the images in the stored layout (image_layout.h), one
// after another, and the file put in place only once it is whole.
#pragma once

#include <string>
#include <vector>

#include "image_layout.h"

// Writes the images to path through a temporary file beside it, renamed over
// path at the end; on failure nothing at path changes. Returns "" or the reason.
std::string writeDataFile(const std::string &path, const std::vector<StoredImage> &images);
