#include "start_imaging.h"

#include <cstdlib>
#include <malloc.h>
#include <sys/resource.h>
#include <vips/vips8>

#include "tool_error.h"

// libvips warns on standard error as it goes; the failure it leads to is
// reported once, in globepack's own line.
static void dropWarning(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

void startImaging(const char *programName) {
  // A progressive JPEG keeps all its coefficients while it decodes, two
  // bytes a sample of the whole image however far it is shrunk; libjpeg
  // refuses one that needs more than this (a progressive 21,600 x 10,800
  // map needs 1.4 GB) rather than take whatever it declares.
  setenv("JPEGMEM", JPEG_MEMORY_LIMIT, 0);
  // Under an address-space limit each thread's malloc arena counts in full,
  // 64 MB reserved whatever it holds: libvips' threads share one.
  struct rlimit space;
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    mallopt(M_ARENA_MAX, 1);
  }
  if (VIPS_INIT(programName) != 0) {
    throw ToolError{"libvips", "cannot start"};
  }
  g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, dropWarning, nullptr);
  // Each map is read once: libvips' cache of finished operations would only
  // keep one huge map's buffers alive while the next is read.
  vips_cache_set_max(0);
}
