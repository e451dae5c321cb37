// Frame rendering and projection: the display and reshape callbacks.
#pragma once

// GLUT reshape callback: the viewport and a 45-degree perspective for a
// window of width x height pixels; a height of 0 takes the width as the aspect.
void reshapeView(int width, int height);

// GLUT display callback: clears, places the light, turns the globe by the
// view state and draws the strip, the base sphere and the switched-on
// overlays, then swaps the buffers.
void displayScene();

// Draws the strip under the globe with its texture, in the globe's frame.
void drawStrip();

// Draws the unit sphere of layer index (0, 1 or 2) with its slot's texture,
// turned into place by the layer's own rotation.
void drawGlobeLayer(int index);
