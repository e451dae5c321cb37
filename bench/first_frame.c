/* Preloaded into a program under the start-up benchmark: when its first
 * frame is on screen, writes the milliseconds since BENCH_START_NS
 * (CLOCK_MONOTONIC, stamped by the benchmark just before exec) to
 * BENCH_RESULT_FILE and ends the process, so nothing after the first frame
 * is counted. On screen means drawn and carried out by the X server: a GL
 * program's first glXSwapBuffers, finished (glFinish) and synced; an X
 * program's first XClearWindow, which shows the picture it has set as the
 * window's background (as xplanet -window does), synced. */
#define _GNU_SOURCE
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static _Noreturn void reportFrameShown(Display *display) {
  XSync(display, False);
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

void glXSwapBuffers(Display *display, GLXDrawable drawable) {
  void (*real)(Display *, GLXDrawable) =
      (void (*)(Display *, GLXDrawable))dlsym(RTLD_NEXT, "glXSwapBuffers");
  real(display, drawable);
  glFinish();
  reportFrameShown(display);
}

int XClearWindow(Display *display, Window window) {
  int (*real)(Display *, Window) = (int (*)(Display *, Window))dlsym(RTLD_NEXT, "XClearWindow");
  real(display, window);
  reportFrameShown(display);
}
