// Frame rendering and projection: the display and reshape callbacks, around
// the GL-only drawing of frame.h.
#pragma once

// GLUT reshape callback: the viewport and a 45-degree perspective for a
// window of width x height pixels; a height of 0 takes the width as the aspect.
void reshapeView(int width, int height);

// GLUT display callback: clears, places the light, turns the globe by the
// view state and draws the strip, the base sphere and the switched-on
// overlays, then swaps the buffers.
void displayScene();
