#include "start_imaging.h"

#include <vips/vips8>

#include "tool_error.h"

// libvips warns on standard error as it goes; the failure it leads to is
// reported once, in globepack's own line.
static void dropWarning(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

void startImaging(const char *programName) {
  if (VIPS_INIT(programName) != 0) {
    throw ToolError{"libvips", "cannot start"};
  }
  g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, dropWarning, nullptr);
  // Each map is read once: libvips' cache of finished operations would only
  // keep one huge map's buffers alive while the next is read.
  vips_cache_set_max(0);
}
