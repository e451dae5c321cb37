#include "gdal_setup.h"

#include <cpl_error.h>
#include <gdal.h>
#include <mutex>

// GDAL keeps its last error per thread; the handler only keeps its
// messages off standard error, where they would come before ours in
// words of their own.
static void CPL_STDCALL quietHandler(CPLErr, CPLErrorNum, const char *) {}

void startGdal() {
  static std::once_flag started;
  std::call_once(started, [] {
    GDALAllRegister();
    CPLSetErrorHandler(quietHandler);
  });
}

std::string gdalFailure(const std::string &fallback) {
  std::string message = CPLGetLastErrorType() >= CE_Failure ? CPLGetLastErrorMsg() : "";
  CPLErrorReset();
  for (char &c : message) {
    c = c == '\n' || c == '\r' ? ' ' : c;
  }
  return message.empty() ? fallback : message;
}
