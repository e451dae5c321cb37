// What the page reads of the program's heap over a long session: the bytes
// malloc holds now (the module's memory only ever grows, so it cannot tell).
#include <emscripten.h>
#include <malloc.h>

extern "C" EMSCRIPTEN_KEEPALIVE size_t webHeapInUse(void) {
  return mallinfo().uordblks;
}
