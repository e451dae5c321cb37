// The day map lit for the sun at a moment, as arithmetic on its pixels.
#pragma once

#include <cstdint>
#include <ctime>

#include "image_layout.h"

// Lights the day map's pixels (width x height, north row first, bands a
// pixel, the first three red, green, blue) for the sun at a moment: the day
// map where the sun is up, a third of it with night (red, green, blue, the
// same size; may be empty) added where it is down, civil twilight between.
void lightPixels(uint8_t *day, int bands, const Bytes &night, int width, int height, time_t at);
