// Input as a user's hands make it, sent through the X server's XTest extension.
#pragma once

#include <X11/Xlib.h>

// Presses and releases the key of symbol, with Shift held around it for the
// shifted symbols the tests send ("+" and the upper-case letters); returns
// the number of key events sent (0 when the keyboard has no such key).
int tapKey(Display *display, KeySym symbol);
