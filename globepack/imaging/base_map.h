// The base map from an ordinary image: true colour (24-bit, 32-bit only when
// asked) or colour-mapped through libimagequant, lit for a moment when asked.
#pragma once

#include <string>

#include "image_layout.h"
#include "image_source.h"
#include "sun_and_night.h"

enum class BaseFormat { Automatic, TrueColor24, TrueColor32, ColorMapped };

// The base map read at width x width / 2, north row first: 8-bit red,
// green, blue, and alpha for TrueColor32. Throws a ToolError naming the file
// that cannot be read.
vips::VImage readBaseMap(const OpenedImage &base, BaseFormat format, int width,
                         long long maxPixels);

// The stored base from the map readBaseMap read (and only it holds), lit
// for the sun when asked, south row first.
StoredImage packBaseMap(vips::VImage map, BaseFormat format, const DayAndNight &sun,
                        const std::string &subject);
