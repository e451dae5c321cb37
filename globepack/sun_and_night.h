// The Earth at a moment: the day map where the sun is up, the night map (or
// the day map darkened) where it is down, a soft twilight between.
#pragma once

#include <ctime>
#include <string>
#include <vips/vips8>

struct DayAndNight {
  bool enabled = false;
  time_t sunAt = 0;     // UTC
  std::string nightMap; // "" for the day map darkened alone
};

// The day map (8-bit red, green, blue, north row first) lit for sun.at:
// where the sun is down, the day map at a third with the night map's lights
// added, levelled as an overlay's are by auto.
vips::VImage litForTheSun(const vips::VImage &day, const DayAndNight &sun,
                          const std::string &subject);
