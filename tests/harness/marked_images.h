// Test pictures whose every part says where it belongs, so that a screenshot
// shows at once whether the globe is upright, unmirrored and culled.
#pragma once

#include "screen.h"
#include "test_images.h"

// A map of width x width / 2 stored south row first, as the viewer expects:
// west of 0 degrees red in the north and blue in the south, east of it yellow
// in the north and cyan in the south, and the far hemisphere (beyond 90
// degrees east or west) white.
StoredImage markedMap(int width);

// The same map stored colour-mapped: five colour-map entries, one index a pixel.
StoredImage markedColorMappedMap(int width);

// A strip picture whose top-left quarter is white and the rest black, stored top row first.
StoredImage markedStrip(int width, int height);

enum Marker { MARK_DARK, MARK_RED, MARK_YELLOW, MARK_BLUE, MARK_CYAN, MARK_WHITE, MARK_OTHER };

// Which marker colour a lit screen pixel shows; lighting scales all channels alike.
Marker classifyMarker(Rgb pixel);

// The share of the pixels of a rectangle (inclusive, cut to the image) that show marker.
double markerShare(const Image &image, Marker marker, int left, int top, int right, int bottom);

// Checks a 480 x 480 screenshot of the viewer showing markedMap() and
// markedStrip() at the start position: north up, east to the right, the far
// hemisphere culled, the strip's top-left quarter at its top left.
void expectMarkedGlobeOnScreen(const Image &shot);
