// Built only under the sanitizers: what LeakSanitizer lets pass, each rule
// under its own reason. LeakSanitizer asks for this list at start; everything
// else stays reported.
extern "C" const char *__lsan_default_suppressions() {
  return
      // fontconfig, which libvips uses to set captions, keeps its font caches
      // until the process ends.
      "leak:libfontconfig.so\n"
      // libimagequant 2.17 (Debian 12) loses a row buffer of a thread's width
      // (temp_f_row, from its liq_aligned_malloc) when a large image is
      // quantized in its low-memory mode and then remapped: the remapping
      // allocates it again over the one liq_image_create_rgba made. Fixed
      // upstream in November 2022 (ImageOptim/libimagequant pull request 99,
      // commit 113567c). The allocating function is internal and Debian's
      // library carries no name for it, so the library is the narrowest name
      // that matches; a test holds what it hides to the blocks of this leak.
      "leak:libimagequant.so\n";
}

// The suppressed leaks are expected: no tally of them on standard error.
extern "C" const char *__lsan_default_options() {
  return "print_suppressions=0";
}
