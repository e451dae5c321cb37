#include "bench_common.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "image_layout.h"

static double clockMs(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double nowMs() {
  return clockMs(CLOCK_MONOTONIC);
}
double cpuMs() {
  return clockMs(CLOCK_PROCESS_CPUTIME_ID);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printHeader(const std::string &title) {
  printf("\n%s\n%-44s %12s %12s %8s  %s\n", title.c_str(), "", "program", "floor", "ratio",
         "target");
}

void printRow(const std::string &what, double value, double floor, const std::string &unit,
              const std::string &target) {
  double ratio = floor > 0 ? value / floor : 0;
  bool met = true;
  if (target.size() > 3) {
    double bound = std::stod(target.substr(3));
    met = target[0] == '<' ? ratio <= bound : ratio >= bound;
  }
  printf("%-44s %9.2f %-2s %9.2f %-2s %8.3f  %s%s\n", what.c_str(), value, unit.c_str(), floor,
         unit.c_str(), ratio, target.c_str(),
         target.empty() ? ""
         : met          ? "  met"
                        : "  MISSED");
  fflush(stdout);
}

long long writeBenchImage(const std::string &path, const std::string &kind, int width, int height) {
  StoredHeader header;
  header.width = int16_t(width);
  header.height = int16_t(height);
  int bytesPerPixel = 1;
  if (kind == "rgb24" || kind == "rgba32") {
    header.imageType = IMAGE_TYPE_TRUE_COLOR;
    bytesPerPixel = kind == "rgb24" ? 3 : 4;
  } else if (kind == "grey8") {
    header.imageType = IMAGE_TYPE_GREYSCALE;
  } else if (kind == "mapped8") {
    header.imageType = IMAGE_TYPE_COLOR_MAPPED;
    header.colorMapType = 1;
    header.colorMapLength = COLOR_MAP_ENTRIES;
    header.colorMapEntrySize = COLOR_MAP_ENTRY_BITS;
  } else {
    throw std::runtime_error("unknown kind " + kind);
  }
  header.pixelDepth = uint8_t(bytesPerPixel * 8);
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) {
    throw std::runtime_error("cannot write " + path);
  }
  uint8_t bytes[IMAGE_HEADER_SIZE];
  encodeStoredHeader(header, bytes);
  fwrite(bytes, 1, sizeof bytes, file);
  std::vector<uint8_t> row;
  if (header.imageType == IMAGE_TYPE_COLOR_MAPPED) {
    for (int i = 0; i < COLOR_MAP_BYTES; i++) {
      row.push_back(uint8_t(i * 37));
    }
    fwrite(row.data(), 1, row.size(), file);
  }
  row.resize(size_t(width) * bytesPerPixel);
  uint32_t seed = 12345;
  for (int y = 0; y < height; y++) {
    for (uint8_t &byte : row) {
      seed = seed * 1664525u + 1013904223u;
      byte = uint8_t(seed >> 24);
    }
    fwrite(row.data(), 1, row.size(), file);
  }
  fclose(file);
  return (long long)width * height;
}
