// Built only under the sanitizers: fontconfig and pango, which libvips uses to
// set captions, keep their font caches until the process ends. LeakSanitizer
// asks for this list at start; everything else stays reported.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango\n";
}

// The suppressed caches are expected: no tally of them on standard error.
extern "C" const char *__lsan_default_options() {
  return "print_suppressions=0";
}
