// Built into every program of the sanitizer and fuzz builds (the viewer, the
// data tool, the tests, the fuzzers): what LeakSanitizer lets pass, each rule
// under its own reason, and what it needs to see the libraries' blocks at all.
// LeakSanitizer asks for the list at start; everything else stays reported.
// Allocating stacks are unwound along frame pointers, which the system's
// libraries are built without, so they end at the allocator's caller: the
// driver's rule names that caller. The fontconfig and
// libimagequant rules name frames further down, which only the runs that
// unwind whole stacks see (the data tool's captions and indexed images,
// allocation_stacks.cpp); elsewhere they match nothing, and those libraries'
// blocks are reported.
#include <dlfcn.h>

// Libraries stay loaded to the end. The GL dispatch unloads the driver when
// the viewer closes its display, before the leak check runs at exit: the
// driver's globals, which hold its blocks, are unmapped then (so those blocks
// look lost), and its frames lose their names (so no rule could name them).
// Nothing in the programs unloads a library of its own.
extern "C" int dlclose(void *) {
  return 0;
}

extern "C" const char *__lsan_default_suppressions() {
  return
      // Mesa's software driver keeps blocks of its own (its screen, context
      // and shader state) past the end: allocated in the driver itself.
      "leak:/dri/swrast_dri.so\n"
      // fontconfig keeps its default configuration, with the fonts it found,
      // for the life of the process: built on the first call that needs it
      // (the caption's glyph check, or Pango's first layout in libvips' text
      // operation).
      "leak:FcInitLoadConfigAndFonts\n"
      // ... and the fonts added to that configuration by file, as libvips'
      // text operation adds the caption's font file.
      "leak:FcConfigAppFontAddFile\n"
      // Pango's fontconfig font map, which libvips' text operation lays a
      // caption out with, keeps the patterns and font sets it asked
      // fontconfig for; the font map is made once for each thread and lost
      // with the thread that set a caption. A pattern, font set or character
      // set the caption code itself asks fontconfig for has none of these
      // three frames and stays reported.
      "leak:libpangoft2-1.0.so\n"
      // libimagequant 2.17 (Debian 12) loses its row buffers of a thread's
      // width (temp_f_row, from its liq_aligned_malloc) when a large image is
      // quantized in its low-memory mode: the one liq_image_create_rgba made
      // and the one the histogram's pass over the image makes again. Fixed
      // upstream in November 2022 (ImageOptim/libimagequant pull request 99,
      // commit 113567c). The allocating functions are internal and Debian's
      // library carries no names for them. The histogram's pass is named by
      // its exported entry, which only the library calls; a test holds what
      // these two rules hide to the blocks of this leak.
      "leak:liq_histogram_add_image\n"
      // The first buffer can only be named by liq_image_create_rgba itself,
      // which also hides a liq_image our code would lose: memcheck, with no
      // rule for this library, still sees that.
      "leak:liq_image_create_rgba\n";
}

// The suppressed leaks are expected: no tally of them on standard error.
extern "C" const char *__lsan_default_options() {
  return "print_suppressions=0";
}
