#include "data_file.h"

#include "data_file_report.h"

std::string writeDataFile(const OutputTarget &target, const std::vector<StoredImage> &images) {
  Bytes bytes = joinImages(images);
  // Every header is held against its pixel block before anything is written:
  // a file the viewer would misread is never put in place.
  std::string problem = problemReading(bytes);
  if (!problem.empty()) {
    return "not written, the viewer would misread it: " + problem;
  }
  return writeOutputFile(target, bytes);
}
