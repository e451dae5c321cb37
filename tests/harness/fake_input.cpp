/*
 * Turns a key symbol into XTest key events, which wait in Xlib's output buffer until the caller
 * flushes or syncs the display.
 */
#include "fake_input.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

int tapKey(Display *display, KeySym symbol) {
  KeyCode code = XKeysymToKeycode(display, symbol);
  if (code == 0) {
    return 0;
  }
  bool shifted = symbol == XK_plus || (symbol >= XK_A && symbol <= XK_Z);
  KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  if (shifted) {
    XTestFakeKeyEvent(display, shift, True, CurrentTime);
  }
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shifted) {
    XTestFakeKeyEvent(display, shift, False, CurrentTime);
  }
  // Shift's own press and release count too, so "+" gives 4.
  return shifted ? 4 : 2;
}
