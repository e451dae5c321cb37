// Starting GDAL, which reads georeferenced rasters and vector files.
#pragma once

#include <string>

// Call before GDAL opens anything (once is enough; later calls do nothing):
// registers GDAL's drivers, keeps its messages quiet so that a failure is
// reported once in globepack's own line, never lets it write side files
// (.aux.xml) next to an input.
void startGdal();

// Releases what GDAL and PROJ keep, once nothing of theirs is open: call it
// from the main thread after the command, before exit (PROJ's context for
// the thread is gone by the time atexit handlers run). Does nothing unless
// GDAL was started.
void stopGdal();

// GDAL's last error on this thread, or fallback when GDAL gave none.
std::string gdalFailure(const std::string &fallback);

// "GDAL 3.6.2, PROJ 9.1.1": the libraries globepack runs with.
std::string gdalVersions();
