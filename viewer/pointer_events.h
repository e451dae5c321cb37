// Which pointer events the window's program is sent.
#pragma once

// Called once, right after the window is made, with its GL context current:
// the window is sent the window system's plain button and motion events,
// which GLUT turns into the mouse and motion callbacks, and nothing that
// GLUT would keep.
void usePlainPointerEvents();
