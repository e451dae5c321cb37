/*
 * Fills a pixel buffer with one repeated colour or level and has the layout's writers make a
 * stored image of it; writeFile puts bytes on disk or throws.
 */
#include "test_images.h"

#include <fstream>
#include <stdexcept>

StoredImage solidTrueColor(int width, int height, uint8_t blue, uint8_t green, uint8_t red) {
  Bytes pixels;
  for (int i = 0; i < width * height; i++) {
    pixels.insert(pixels.end(), {blue, green, red});
  }
  return trueColorImage(width, height, 24, pixels);
}

StoredImage solidGrey(int width, int height, uint8_t level) {
  return greyImage(width, height, Bytes(size_t(width) * size_t(height), level));
}

void writeFile(const std::string &path, const Bytes &bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  // A failed open is caught here too, since it leaves the stream failed.
  if (!file) {
    throw std::runtime_error("cannot write " + path);
  }
}
