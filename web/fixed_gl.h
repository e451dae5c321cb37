// The GL layer's side of the window: GLUT calls it once the page's WebGL
// context is current, so that the backend's shaders (webgl_backend.cpp)
// compile while the program loads its textures.
#pragma once

void startFixedFunctionPipeline();
