#include "data_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

static PackedImage packed(int type, int width, int height, int depth, Bytes body) {
  PackedImage image;
  image.header.imageType = uint8_t(type);
  image.header.width = int16_t(width);
  image.header.height = int16_t(height);
  image.header.pixelDepth = uint8_t(depth);
  image.body = std::move(body);
  return image;
}

PackedImage packTrueColor(int width, int height, int depth, Bytes pixels) {
  return packed(IMAGE_TYPE_TRUE_COLOR, width, height, depth, std::move(pixels));
}

PackedImage packGrey(int width, int height, Bytes levels) {
  return packed(IMAGE_TYPE_GREYSCALE, width, height, 8, std::move(levels));
}

PackedImage packColorMapped(int width, int height, Bytes colorMap, Bytes indices) {
  colorMap.insert(colorMap.end(), indices.begin(), indices.end());
  PackedImage image =
      packed(IMAGE_TYPE_COLOR_MAPPED, width, height, COLOR_MAPPED_PIXEL_BITS, std::move(colorMap));
  image.header.colorMapType = 1;
  image.header.colorMapLength = COLOR_MAP_ENTRIES;
  image.header.colorMapEntrySize = COLOR_MAP_ENTRY_BITS;
  return image;
}

static bool writeAll(FILE *file, const uint8_t *bytes, size_t size) {
  return fwrite(bytes, 1, size, file) == size;
}

std::string writeDataFile(const std::string &path, const std::vector<PackedImage> &images) {
  std::string temporary = path + ".XXXXXX";
  int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) {
    return std::string("cannot create a file beside it: ") + strerror(errno);
  }
  FILE *file = fdopen(descriptor, "wb");
  bool written = file != nullptr;
  for (const PackedImage &image : images) {
    uint8_t header[IMAGE_HEADER_SIZE];
    encodeStoredHeader(image.header, header);
    written = written && writeAll(file, header, sizeof header) &&
              writeAll(file, image.body.data(), image.body.size());
  }
  int error = errno;
  written = written && fflush(file) == 0 && fsync(fileno(file)) == 0;
  error = written ? 0 : (errno ? errno : error);
  if (file != nullptr && fclose(file) != 0 && written) {
    written = false;
    error = errno;
  } else if (file == nullptr) {
    close(descriptor);
  }
  // mkstemp makes the file readable by its owner only; a data file is for everyone.
  if (written && chmod(temporary.c_str(), 0644) != 0) {
    written = false;
    error = errno;
  }
  if (written && rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    unlink(temporary.c_str());
    return std::string("cannot write: ") + strerror(error);
  }
  return "";
}
