/* Preloaded into a program under the start-up benchmark: at its first
 * glXSwapBuffers, writes the milliseconds since BENCH_START_NS (CLOCK_MONOTONIC,
 * stamped by the benchmark just before exec) to BENCH_RESULT_FILE and ends
 * the process, so nothing after the first frame is counted. */
#define _GNU_SOURCE
#include <GL/glx.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

void glXSwapBuffers(Display *display, GLXDrawable drawable) {
  void (*real)(Display *, GLXDrawable) =
      (void (*)(Display *, GLXDrawable))dlsym(RTLD_NEXT, "glXSwapBuffers");
  real(display, drawable);
  glFinish();
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  double start = atof(getenv("BENCH_START_NS") ? getenv("BENCH_START_NS") : "0");
  double elapsed = (now.tv_sec * 1e9 + now.tv_nsec - start) / 1e6;
  FILE *file = fopen(getenv("BENCH_RESULT_FILE") ? getenv("BENCH_RESULT_FILE") : "/dev/null", "w");
  if (file != NULL) {
    fprintf(file, "%.3f\n", elapsed);
    fclose(file);
  }
  _exit(0);
}
