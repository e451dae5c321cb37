#include "data_file.h"

#include <cstdio>

#include "data_file_report.h"

// What the viewer would misread in bytes, judged as `globepack list` judges
// a file; "" when it loads all four images cleanly.
static std::string problemReading(Bytes &bytes) {
  FILE *stream = fmemopen(bytes.data(), bytes.size(), "rb");
  if (stream == nullptr) {
    return "cannot be checked";
  }
  DataFileReport report = inspectDataFile(stream);
  fclose(stream);
  return report.clean() ? "" : report.firstProblem();
}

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

StoredImage neutralImage() {
  return greyImage(2, 1, Bytes(2, 0));
}
