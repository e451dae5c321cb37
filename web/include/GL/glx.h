// The one GLX call the loader makes, for the browser: its lookup of an
// extension's entry point. The web GL layer offers no extensions, so the
// lookup never gets as far as this; it finds nothing either.
#pragma once

#include <GL/gl.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*__GLXextFuncPtr)(void);
__GLXextFuncPtr glXGetProcAddressARB(const GLubyte *name);

#ifdef __cplusplus
}
#endif
