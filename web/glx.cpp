#include <GL/glx.h>

// The web GL layer has no extension functions to hand out.
__GLXextFuncPtr glXGetProcAddressARB(const GLubyte *) {
  return nullptr;
}
