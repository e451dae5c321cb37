// A GL context without any window system: Mesa's surfaceless EGL platform,
// with the desktop GL API bound. GL and GLU calls then reach this context
// through the same dispatch the viewer's do; the fuzzer, the benchmarks and
// globepack's render use it.
#pragma once

// Makes a context current with no surface (for uploads and queries); 0 when
// the platform cannot give one.
int makeSurfacelessContext();

// Makes a context current drawing into an off-screen, single-buffered
// width x height surface of 8-bit red, green and blue, which glReadPixels
// reads from GL_BACK; 0 when the platform cannot give one.
int makeOffscreenContext(int width, int height);
