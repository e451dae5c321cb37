// Writes form_layout.js: the names and numbers the page, its worker and its
// service worker share with the program and globepack, taken from their
// C++ constants at build time, and the GL backend's page half, which makes
// the canvas's context. Run by node in the web build.
#include <cstdio>

#include "fixed_gl_backend.h"
#include "image_layout.h"
#include "web_form_layout.h"

int main() {
  std::printf("'use strict';\n"
              "// Written by the build from the program's and globepack's constants\n"
              "// (web/write_form_layout.cpp): the data file, its compact form's layout,\n"
              "// the drawing context.\n");
  std::printf("const DATA_FILE_NAME = '%s';\n", DATA_FILE_NAME);
  std::printf("const DATA_FILE_IMAGES = %d;\n", DATA_FILE_IMAGES);
  std::printf("const IMAGE_HEADER_BYTES = %d;\n", int(IMAGE_HEADER_SIZE));
  std::printf("const COLOR_MAP_BYTES = %d;\n", COLOR_MAP_BYTES);
  std::printf("const WEB_FORM_NAME = '%s';\n", WEB_FORM_NAME);
  std::printf("const WEB_FORM_MAGIC = [");
  for (unsigned i = 0; i < sizeof WEB_FORM_MAGIC; i++) {
    std::printf("%s0x%02x", i ? ", " : "", WEB_FORM_MAGIC[i]);
  }
  std::printf("];\n");
  std::printf("const WEB_FORM_VERSION = %u;\n", unsigned(WEB_FORM_VERSION));
  std::printf("const WEB_FORM_HEADER_BYTES = %d;\n", WEB_FORM_HEADER_BYTES);
  std::printf("const WEB_PART_HEADER_BYTES = %d;\n", WEB_PART_HEADER_BYTES);
  std::printf("const WEB_PART_CHECKED_BYTES = %d;\n", WEB_PART_CHECKED_BYTES);
  std::printf("const WEB_PART_BYTES = %d;\n", WEB_PART_BYTES);
  std::printf("const WEB_PART_GZIP = %d;\n", WEB_PART_GZIP);
  std::printf("const WEB_PART_PICTURE = %d;\n", WEB_PART_PICTURE);
  std::fputs(BACKEND_PAGE_SCRIPT, stdout);
  return 0;
}
