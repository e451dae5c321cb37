// Built only under the sanitizers: what LeakSanitizer lets pass, each rule
// under its own reason. LeakSanitizer asks for this list at start; everything
// else stays reported.
extern "C" const char *__lsan_default_suppressions() {
  return
      // fontconfig, which libvips uses to set captions, keeps its font caches
      // until the process ends.
      "leak:libfontconfig.so\n";
}

// The suppressed caches are expected: no tally of them on standard error.
extern "C" const char *__lsan_default_options() {
  return "print_suppressions=0";
}
