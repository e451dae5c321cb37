// Starting libvips, which build and render use for every image.
#pragma once

// The most a progressive JPEG may take to decode, as libjpeg's JPEGMEM
// reads it (thousands of bytes, M for millions); JPEGMEM set by the user wins.
#define JPEG_MEMORY_LIMIT "2000M"

// Call once, before any image is read or written; throws a ToolError when
// libvips cannot start.
void startImaging(const char *programName);
