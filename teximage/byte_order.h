// Reordering stored pixels for GL: blue, green, red (alpha) to red, green,
// blue (alpha), in place. The hot loop of every true-colour load.
#pragma once

#include <cstddef>
#include <cstdint>

// Exchanges bytes 0 and 2 of every step-byte pixel (step 3 or more) of the
// size bytes, from the start; a partial pixel at the end is left alone.
void swapRedAndBlue(uint8_t *bytes, size_t size, size_t step);
