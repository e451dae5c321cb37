// A GL context for the fuzzer without any window system: Mesa's surfaceless
// EGL platform, with the desktop GL API bound. The loader's GL and GLU calls
// then reach this context through the same dispatch the viewer's do.
#pragma once

// Makes a context current; 0 when the platform cannot give one.
int makeSurfacelessContext();
