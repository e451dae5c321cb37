// Reordering stored pixels for GL: blue, green, red (alpha) to red, green,
// blue (alpha), in place. The hot loop of every true-colour load.
#pragma once

#include <cstddef>
#include <cstdint>

// Exchanges bytes 0 and 2 of every step-byte pixel of the size bytes, from
// the start; step is 3 or 4, and a partial pixel at the end is left alone.
void swapRedAndBlue(uint8_t *bytes, size_t size, size_t step);
