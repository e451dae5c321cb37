// Built into the data tool under the sanitizers: a block's allocating stack is
// unwound whole from the unwind tables, not along frame pointers, and kept to
// 100 frames (fontconfig reads its configuration recursively), so that the
// leak rules for fontconfig and libimagequant see the frames they name below
// the allocator's caller.
//
// Not for render: Mesa's shader compiler registers the unwind tables of the
// code it makes, and the first look-up in them allocates while holding the
// unwinder's lock, so a whole-stack unwind of that allocation waits on itself.
// render keeps the fast unwinding, as the viewer does (its rules, the
// driver's, name only the allocator's caller).
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

// True when the program's first argument is "render". The sanitizer asks for
// its options before its interceptors and its shadow memory are ready: the
// command line is read by system calls alone, compared by hand, and this
// code is not instrumented.
__attribute__((no_sanitize_address)) static bool rendering() {
  static const char RENDER[] = "render";
  char line[256];
  long file = syscall(SYS_open, "/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    return false;
  }
  long length = syscall(SYS_read, file, line, sizeof line);
  syscall(SYS_close, file);
  long at = 0;
  while (at < length && line[at] != '\0') { // past the program's name
    at++;
  }
  at++;
  for (long i = 0; i < long(sizeof RENDER); i++, at++) { // the terminating zero included
    if (at >= length || line[at] != RENDER[i]) {
      return false;
    }
  }
  return true;
}

extern "C" __attribute__((no_sanitize_address)) const char *__asan_default_options() {
  return rendering() ? "" : "fast_unwind_on_malloc=0:malloc_context_size=100";
}
