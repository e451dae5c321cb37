// The base map from an ordinary image: true colour (24-bit, 32-bit only when
// asked) or colour-mapped through libimagequant, lit for a moment when asked.
#pragma once

#include <string>

#include "image_layout.h"
#include "imaging_options.h"
#include "sun_and_night.h"

enum class BaseFormat { Automatic, TrueColor24, TrueColor32, ColorMapped };

// The base map, 2:1 and a power of two wide, south row first. Throws a
// ToolError naming the file that cannot be read.
StoredImage packBaseMap(const std::string &path, BaseFormat format, const DayAndNight &sun,
                        const ImagingOptions &options);
