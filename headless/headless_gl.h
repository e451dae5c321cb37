// A GL context without any window system: Mesa's surfaceless EGL platform,
// with the desktop GL API bound. GL and GLU calls then reach this context
// through the same dispatch the viewer's do; the fuzzer and the benchmarks use it.
#pragma once

// Makes a context current; 0 when the platform cannot give one.
int makeSurfacelessContext();
