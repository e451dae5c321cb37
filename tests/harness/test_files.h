// Reading what a program under test left in the file system.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A file's bytes ("" when it cannot be read).
inline std::string readText(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// bytes, a little-endian TIFF, with its page-th directory (0 first)
// declaring width x height; unchanged when it has no such directory.
inline std::string tiffDeclaring(std::string bytes, int page, uint32_t width, uint32_t height) {
  auto get = [&](size_t at, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count && at + i < bytes.size(); i++) {
      value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    }
    return value;
  };
  uint32_t directory = bytes.compare(0, 2, "II") == 0 ? get(4, 4) : 0;
  for (int skipped = 0; skipped < page && directory != 0; skipped++) {
    directory = get(directory + 2 + 12 * get(directory, 2), 4);
  }
  for (uint32_t entry = 0; directory != 0 && entry < get(directory, 2); entry++) {
    size_t at = directory + 2 + 12 * entry;
    uint32_t tag = get(at, 2);
    if (tag == 256 || tag == 257) { // ImageWidth, ImageLength: SHORT or LONG
      uint32_t value = tag == 256 ? width : height;
      for (int i = 0; i < (get(at + 2, 2) == 3 ? 2 : 4); i++) {
        bytes[at + 8 + i] = char(value >> (8 * i));
      }
    }
  }
  return bytes;
}

// The names in a folder, sorted, hidden ones included.
inline std::vector<std::string> filesIn(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}
