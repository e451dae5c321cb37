/*
 * Joins images into one data file; makes the black two-pixel filler.
 */
#include "data_file.h"

std::string writeDataFile(const OutputTarget &target, const std::vector<StoredImage> &images) {
  return writeOutputFile(target, joinImages(images));
}

StoredImage neutralImage() {
  return greyImage(2, 1, Bytes(2, 0));
}
