/*
 * Sets up desktop GL on Mesa's surfaceless EGL platform through one helper, makeContext, which
 * goes from display to config, optional pbuffer and context and gives 0 at the first step that
 * fails. The public functions differ in the size they pass on. No handle is returned: callers
 * reach the context only because it is current on their thread.
 */
#include "headless_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

// A context on a pbuffer of width x height, or with no surface when width is 0.
static int makeContext(int width, int height) {
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay == nullptr) {
    return 0;
  }
  EGLDisplay display =
      getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  // EGL binds OpenGL ES by default, and eglCreateContext makes a context for the API bound at the
  // time, so desktop GL has to be bound before it.
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) ||
      !eglBindAPI(EGL_OPENGL_API)) {
    return 0;
  }
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_NONE};
  EGLConfig config;
  EGLint count = 0;
  // The call also succeeds when no config matches, so count is checked before config is used.
  if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count == 0) {
    return 0;
  }
  EGLSurface surface = EGL_NO_SURFACE;
  if (width > 0) {
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, size);
    if (surface == EGL_NO_SURFACE) {
      return 0;
    }
  }
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
  return context != EGL_NO_CONTEXT && eglMakeCurrent(display, surface, surface, context);
}

int makeSurfacelessContext() {
  return makeContext(0, 0);
}

// Refuses sizes below 1 here, because makeContext would take width 0 as a wish for no surface.
int makeOffscreenContext(int width, int height) {
  return width > 0 && height > 0 && makeContext(width, height);
}
