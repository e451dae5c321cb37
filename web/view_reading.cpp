// What the page reads of the viewer's state, so that its address can carry
// the view: the turn, the distance, the overlays and the texture filter.
// Each function only reads; the viewer behaves the same with or without a
// page asking.
#include <GL/gl.h>
#include <emscripten.h>

#include "view_state.h"

extern "C" {

EMSCRIPTEN_KEEPALIVE float webViewAngleY() {
  return viewState.angleY;
}

EMSCRIPTEN_KEEPALIVE float webViewAngleX() {
  return viewState.angleX;
}

EMSCRIPTEN_KEEPALIVE float webViewDistance() {
  return viewState.viewDistance;
}

// Layer 1 or 2: whether its overlay is drawn.
EMSCRIPTEN_KEEPALIVE int webViewOverlayOn(int layer) {
  return layer == TEX_OVERLAY_ONE   ? viewState.overlayOneOn
         : layer == TEX_OVERLAY_TWO ? viewState.overlayTwoOn
                                    : 0;
}

// The filter keys set all four textures alike, so the bound one, whichever
// the program drew or filtered last, tells the filter of them all; binding
// another to ask would change the state this only reads.
EMSCRIPTEN_KEEPALIVE int webViewFilter() {
  GLint filter = GL_NEAREST_MIPMAP_LINEAR;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  return filter;
}

} // extern "C"
