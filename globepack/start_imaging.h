// Starting libvips, which build and render use for every image.
#pragma once

// Call once, before any image is read or written; throws a ToolError when
// libvips cannot start.
void startImaging(const char *programName);
