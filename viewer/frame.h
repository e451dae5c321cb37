// Drawing one frame and setting the projection, with GL alone: the display
// and reshape callbacks (render.h) call these, and so does globepack's
// windowless render of a data file.
#pragma once

// The viewport and a 45-degree perspective for width x height pixels; a
// height of 0 takes the width as the aspect.
void setProjection(int width, int height);

// Clears, places the light, turns the globe by the view state and draws the
// strip, the base sphere and the switched-on overlays.
void drawFrame();

// Draws the strip under the globe with its texture, in the globe's frame.
void drawStrip();

// Draws the unit sphere of layer index (0, 1 or 2) with its slot's texture,
// turned into place by the layer's own rotation.
void drawGlobeLayer(int index);
