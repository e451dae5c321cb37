// Finding a GL extension's entry point on this platform (GLX).
//
// glXGetProcAddress alone cannot tell whether the GL has an extension: Mesa
// answers every name with a dispatch stub, one for functions its driver lacks
// included. An entry point is therefore handed out only when the current
// context also lists its extension.
#pragma once

typedef void (*GlEntryPoint)(void);

// 1 when the current context's extension string holds extension as a whole word.
int contextHasExtension(const char *extension);

// The entry point called name when the current context offers extension,
// else null. A GL context must be current.
GlEntryPoint lookupExtensionEntryPoint(const char *extension, const char *name);
