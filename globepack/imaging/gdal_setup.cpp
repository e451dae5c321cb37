/*
 * Starts GDAL once for the process, with its error printing silenced, so that callers fetch a
 * failure's text through gdalFailure instead.
 */
#include "gdal_setup.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <mutex>
#include <ogr_srs_api.h>

static std::once_flag started;
static bool running = false;

void startGdal() {
  std::call_once(started, [] {
    // Reading an input must leave nothing beside it.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    CPLSetErrorHandler(CPLQuietErrorHandler);
    GDALAllRegister();
    running = true;
  });
}

// Final for the run: the once-flag stays spent, so a later startGdal does nothing.
void stopGdal() {
  if (running) {
    GDALDestroyDriverManager();
    OSRCleanup();
    running = false;
  }
}

std::string gdalFailure(const std::string &fallback) {
  // Warnings rank below CE_Failure and give the fallback.
  std::string message = CPLGetLastErrorType() >= CE_Failure ? CPLGetLastErrorMsg() : "";
  // Cleared so that a later failure does not repeat this message.
  CPLErrorReset();
  return message.empty() ? fallback : message.substr(0, message.find('\n'));
}

std::string gdalVersions() {
  int major = 0, minor = 0, patch = 0;
  OSRGetPROJVersion(&major, &minor, &patch);
  return std::string("GDAL ") + GDALVersionInfo("RELEASE_NAME") + ", PROJ " +
         std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}
