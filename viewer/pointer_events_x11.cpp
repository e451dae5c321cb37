#include "pointer_events.h"

#include <GL/glx.h>
#include <X11/extensions/XInput2.h>

// freeglut 3.4 selects XInput 2 pointer events on its window and so gets them
// instead of the core ones. For the crossing events the X server reports
// against the root window it finds no window of its own and returns without
// freeing the event's data: two events' worth, over 400 bytes, on every drag
// that leaves the window and comes back. With the selection withdrawn the
// server sends the core events, which freeglut turns into the same mouse and
// motion callbacks with the same whole-pixel positions. freeglut makes its
// window's context current on the connection it reads events from, which is
// how that connection is found.
void usePlainPointerEvents() {
  Display *display = glXGetCurrentDisplay();
  Window window = glXGetCurrentDrawable();
  int opcode = 0, event = 0, error = 0;
  if (display == nullptr || window == None ||
      !XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
    return; // no XInput: the core events come already
  }
  unsigned char none[XIMaskLen(XI_LASTEVENT)] = {};
  XIEventMask mask = {XIAllMasterDevices, int(sizeof none), none};
  XISelectEvents(display, window, &mask, 1);
}
