// Ordinary images (PNG files) for the data tool to read, built in code.
#pragma once

#include <string>

#include "screen.h"

// An equirectangular map, north up, marked as markedMap() is: red north-west,
// yellow north-east, blue south-west, cyan south-east of longitude 0, white
// beyond 90 degrees east or west.
Image markedSourceMap(int width);

// Black with white lines of the given thickness along every `degrees` of
// latitude and longitude, north up.
Image gridSourceMap(int width, int degrees, int thickness);

// A strip picture whose top-left quarter is white.
Image markedSourceStrip(int width, int height);

// Writes the image as a JPEG of ordinary quality.
void saveJpeg(const Image &image, const std::string &path);

// The path of the globepack program under test.
std::string globepackPath();

// Runs globepack with args to its end and returns its exit status, with its
// standard output and standard error where asked.
int runGlobepack(const std::vector<std::string> &args, std::string *output = nullptr,
                 std::string *errors = nullptr);

// What globepack said on standard error (not a terminal) less its progress,
// the lines "globepack: [2/6] base map: done, 0.3 s" of the stages it
// finished, so that a test of its errors and warnings reads them alone.
std::string withoutStageLines(const std::string &errors);
