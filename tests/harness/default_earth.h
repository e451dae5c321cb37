// What the default Earth looks like at the viewer's starting view, as coarse
// facts of a 480 x 480 screenshot, for every test that starts the viewer on it.
#pragma once

#include "screen.h"

// Checks (with GoogleTest expectations) that day shows the default Earth:
// Africa facing the viewer and the caption in the strip.
void expectDefaultEarth(const Image &day);
