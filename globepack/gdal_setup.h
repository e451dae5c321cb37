// GDAL started once for globepack: its drivers registered and its errors
// kept for our own one-line messages.
#pragma once

#include <string>

// Registers GDAL's drivers (once, whoever calls it first) and routes GDAL's
// messages to us: errors are kept for gdalFailure, warnings are dropped.
void startGdal();

// The last error GDAL reported on this thread, on one line, or fallback
// when it reported none; clears it.
std::string gdalFailure(const std::string &fallback);
