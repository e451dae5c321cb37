#include "test_images.h"

#include <fstream>
#include <stdexcept>

Bytes StoredImage::encode() const {
  Bytes bytes(IMAGE_HEADER_SIZE);
  encodeStoredHeader(*this, bytes.data());
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

StoredImage trueColorImage(int width, int height, int depth, const Bytes &pixels) {
  StoredImage image;
  image.imageType = IMAGE_TYPE_TRUE_COLOR;
  image.width = int16_t(width);
  image.height = int16_t(height);
  image.pixelDepth = uint8_t(depth);
  image.body = pixels;
  return image;
}

StoredImage greyImage(int width, int height, const Bytes &pixels, int depth) {
  StoredImage image = trueColorImage(width, height, depth, pixels);
  image.imageType = IMAGE_TYPE_GREYSCALE;
  return image;
}

StoredImage colorMappedImage(int width, int height, const Bytes &colorMap, const Bytes &indices) {
  StoredImage image = trueColorImage(width, height, COLOR_MAPPED_PIXEL_BITS, colorMap);
  image.imageType = IMAGE_TYPE_COLOR_MAPPED;
  image.colorMapType = 1;
  image.colorMapLength = COLOR_MAP_ENTRIES;
  image.colorMapEntrySize = COLOR_MAP_ENTRY_BITS;
  image.body.insert(image.body.end(), indices.begin(), indices.end());
  return image;
}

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

Bytes joinImages(const std::vector<StoredImage> &images) {
  Bytes bytes;
  for (const StoredImage &image : images) {
    Bytes one = image.encode();
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

void writeFile(const std::string &path, const Bytes &bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  if (!file) {
    throw std::runtime_error("cannot write " + path);
  }
}
