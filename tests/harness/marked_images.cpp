// GoogleTest before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "marked_images.h"

#include <algorithm>

// Each pixel takes the colour at its centre. With width 8, row 0 lies at latitude -67.5 and column
// 4 at longitude 22.5, which gives cyan. The bytes go in as blue, green, red.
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

// Fills the colour map in the order in which colours first appear, so both forms of the map show
// the same picture. The search covers only the used entries; the black ones behind them can never
// match.
StoredImage markedColorMappedMap(int width) {
  StoredImage trueColor = markedMap(width);
  Bytes colorMap(768, 0), indices;
  int used = 0;
  for (size_t i = 0; i < trueColor.body.size(); i += 3) {
    int index = 0;
    while (index < used &&
           !std::equal(&colorMap[3 * index], &colorMap[3 * index] + 3, &trueColor.body[i])) {
      index++;
    }
    if (index == used) {
      std::copy(&trueColor.body[i], &trueColor.body[i] + 3, &colorMap[3 * used++]);
    }
    indices.push_back(uint8_t(index));
  }
  return colorMappedImage(width, width / 2, colorMap, indices);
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

// Measures each channel against the pixel's own brightness. At brightness 100 a channel counts as
// lit above 60 and as unlit below 30; one in between fits no colour and ends as MARK_OTHER, as do
// plain green and magenta.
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
  forEachPixelIn(image, left, top, right, bottom, [&](int, int, Rgb pixel) {
    hits += classifyMarker(pixel) == marker;
    count++;
  });
  // With no pixel in the rectangle the share is 0, which avoids a division by zero.
  return count ? double(hits) / count : 0;
}

void expectMarkedGlobeOnScreen(const Image &shot) {
  // The rectangles below are window pixels at this size. A failed ASSERT leaves only this
  // function; the calling test goes on.
  ASSERT_EQ(shot.width, 480);
  // Seen from the front at longitude 0.
  EXPECT_GT(markerShare(shot, MARK_RED, 150, 150, 200, 200), 0.9) << "north-west";
  EXPECT_GT(markerShare(shot, MARK_YELLOW, 280, 150, 330, 200), 0.9) << "north-east";
  EXPECT_GT(markerShare(shot, MARK_BLUE, 150, 280, 200, 330), 0.9) << "south-west";
  EXPECT_GT(markerShare(shot, MARK_CYAN, 280, 280, 330, 330), 0.9) << "south-east";
  // The rows stop at 440, above the strip, whose white quarter would otherwise count as the far
  // side.
  EXPECT_LT(markerShare(shot, MARK_WHITE, 0, 0, 479, 440), 0.002) << "the far side shows";
  EXPECT_GT(fractionBright(shot, 30, 20, 449, 60, 459), 0.9) << "strip's top left";
  EXPECT_LT(fractionBright(shot, 30, 20, 465, 60, 475), 0.1) << "strip's bottom left";
  EXPECT_LT(fractionBright(shot, 30, 420, 449, 460, 475), 0.1) << "strip's right";
}
