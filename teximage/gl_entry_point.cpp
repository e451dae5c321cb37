/*
 * Searches the current context's extension string for a whole name and asks GLX for an address
 * only after that succeeds.
 */
#include "gl_entry_point.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <cstring>

int contextHasExtension(const char *extension) {
  const char *list = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
  size_t length = strlen(extension);
  if (list == nullptr || length == 0) {
    return 0;
  }
  // GL_EXT_texture also matches inside GL_EXT_texture3D, so a hit without word boundaries only
  // moves the search on.
  for (const char *at = strstr(list, extension); at != nullptr; at = strstr(at + 1, extension)) {
    int startsWord = at == list || at[-1] == ' ';
    int endsWord = at[length] == ' ' || at[length] == '\0';
    if (startsWord && endsWord) {
      return 1;
    }
  }
  return 0;
}

GlEntryPoint lookupExtensionEntryPoint(const char *extension, const char *name) {
  if (!contextHasExtension(extension)) {
    return nullptr;
  }
  return glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name));
}
