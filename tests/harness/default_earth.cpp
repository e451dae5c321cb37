#include <gtest/gtest.h>

#include "default_earth.h"

void expectDefaultEarth(const Image &day) {
  // Africa faces the viewer at longitude 0: the Sahara (north of the centre)
  // is brighter than the Atlantic (west of it), and redder than it is blue.
  Rgb sahara = meanColor(day, 220, 100, 300, 140), atlantic = meanColor(day, 60, 260, 120, 320);
  EXPECT_GT(brightness(sahara), brightness(atlantic) + 30);
  EXPECT_GT(sahara.r, sahara.b + 20);
  EXPECT_GT(atlantic.b, atlantic.r);
  EXPECT_GT(fractionBright(day, 30, 300, 452, 420, 470), 0.02) << "the caption shows in the strip";
}
