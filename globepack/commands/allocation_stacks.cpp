// Built into the data tool under the sanitizers. A build that sets a caption
// or labels (fontconfig, through libvips and Pango) or stores an indexed image
// (libimagequant) unwinds each block's allocating stack whole from the unwind
// tables, not along frame pointers, and keeps it to 100 frames (fontconfig
// reads its configuration recursively), so that the leak rules for those
// libraries see the frames they name below the allocator's caller. It slows
// every allocation several times over, so every other run keeps the fast
// unwinding; their leaks in those libraries would be reported, never hidden.
//
// render never unwinds whole: Mesa's shader compiler registers the unwind
// tables of the code it makes, and the first look-up in them allocates while
// holding the unwinder's lock, so a whole-stack unwind there waits on itself.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

// True when text[from, to) holds word.
__attribute__((no_sanitize_address)) static bool holds(const char *text, long from, long to,
                                                       const char *word) {
  for (long start = from; start < to; start++) {
    long i = 0;
    while (word[i] != '\0' && start + i < to && text[start + i] == word[i]) {
      i++;
    }
    if (word[i] == '\0') {
      return true;
    }
  }
  return false;
}

// Whether this run sets a caption or labels or stores an indexed image, and is no
// render. The sanitizer asks for its options before its interceptors and its
// shadow memory are ready: the command line is read by system calls alone,
// compared by hand, and this code is not instrumented.
__attribute__((no_sanitize_address)) static bool unwindsWhole() {
  static char line[65536];
  long file = syscall(SYS_open, "/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    return false;
  }
  long length = syscall(SYS_read, file, line, sizeof line);
  syscall(SYS_close, file);
  long command = 0;
  while (command < length && line[command] != '\0') { // past the program's name
    command++;
  }
  command++;
  // The command's word, its terminating zero included, is held at its start alone.
  static const char RENDER[] = "render";
  long i = 0;
  while (i < long(sizeof RENDER) && command + i < length && line[command + i] == RENDER[i]) {
    i++;
  }
  if (i == long(sizeof RENDER)) {
    return false;
  }
  return command < length &&
         (holds(line, command, length, "--caption") || holds(line, command, length, "--label") ||
          holds(line, command, length, "indexed"));
}

extern "C" __attribute__((no_sanitize_address)) const char *__asan_default_options() {
  return unwindsWhole() ? "fast_unwind_on_malloc=0:malloc_context_size=100" : "";
}
