// A data file's slot read back as a map, for measuring what was drawn in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "data_file_report.h"
#include "test_files.h"

// A map of the data file's slot, north row first, one level a texel (of a
// true-colour slot, its blue).
struct StoredMap {
  int width = 0, height = 0;
  std::vector<double> level;
  double at(int x, int y) const {
    x = ((x % width) + width) % width;
    return level[size_t(y) * width + x];
  }
};

inline StoredMap storedMap(const std::string &dataFile, int slot) {
  StoredMap map;
  std::unique_ptr<FILE, int (*)(FILE *)> file(fopen(dataFile.c_str(), "rb"), fclose);
  if (!file) {
    ADD_FAILURE() << dataFile;
    return map;
  }
  DataFileReport report = inspectDataFile(file.get());
  EXPECT_TRUE(report.clean()) << report.firstProblem();
  const SlotReport &stored = report.slots[slot];
  int bytesPerTexel = stored.depth / 8;
  std::string bytes = readText(dataFile);
  map.width = stored.width;
  map.height = stored.height;
  map.level.resize(size_t(map.width) * map.height);
  for (int row = 0; row < map.height; row++) {
    for (int x = 0; x < map.width; x++) {
      // Stored south row first, 18 bytes of header before the texels.
      size_t at = size_t(stored.start) + 18 + (size_t(row) * map.width + x) * bytesPerTexel;
      map.level[size_t(map.height - 1 - row) * map.width + x] = uint8_t(bytes[at]);
    }
  }
  return map;
}
