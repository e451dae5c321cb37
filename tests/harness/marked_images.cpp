#include "marked_images.h"

StoredImage markedMap(int width) {
  int height = width / 2;
  Bytes pixels;
  for (int row = 0; row < height; row++) {
    double latitude = -90 + (row + 0.5) * 180.0 / height; // row 0 is the south
    for (int column = 0; column < width; column++) {
      double longitude = -180 + (column + 0.5) * 360.0 / width;
      uint8_t red = 0, green = 0, blue = 0;
      if (longitude < -90 || longitude > 90) {
        red = green = blue = 255;
      } else if (latitude > 0) {
        red = 220;
        green = longitude > 0 ? 220 : 0;
      } else {
        blue = 220;
        green = longitude > 0 ? 220 : 0;
      }
      pixels.insert(pixels.end(), {blue, green, red});
    }
  }
  return trueColorImage(width, height, 24, pixels);
}

StoredImage markedStrip(int width, int height) {
  Bytes pixels;
  for (int row = 0; row < height; row++) {
    for (int column = 0; column < width; column++) {
      pixels.push_back(row < height / 2 && column < width / 2 ? 255 : 0);
    }
  }
  return greyImage(width, height, pixels);
}

Marker classifyMarker(Rgb pixel) {
  int top = brightness(pixel);
  if (top < 40) {
    return MARK_DARK;
  }
  bool r = pixel.r > top * 6 / 10, g = pixel.g > top * 6 / 10, b = pixel.b > top * 6 / 10;
  bool noR = pixel.r < top * 3 / 10, noG = pixel.g < top * 3 / 10, noB = pixel.b < top * 3 / 10;
  if (r && g && b) {
    return MARK_WHITE;
  }
  if (r && noG && noB) {
    return MARK_RED;
  }
  if (r && g && noB) {
    return MARK_YELLOW;
  }
  if (b && noR && noG) {
    return MARK_BLUE;
  }
  if (g && b && noR) {
    return MARK_CYAN;
  }
  return MARK_OTHER;
}

double markerShare(const Image &image, Marker marker, int left, int top, int right, int bottom) {
  long long hits = 0, count = 0;
  for (int y = top; y <= bottom; y++) {
    for (int x = left; x <= right; x++) {
      hits += classifyMarker(image.at(x, y)) == marker;
      count++;
    }
  }
  return count ? double(hits) / count : 0;
}
