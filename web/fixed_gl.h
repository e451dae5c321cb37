// The GL layer's side of the window (fixed_gl.cpp): GLUT calls it once the
// page's WebGL context is current, so that the layer's shaders compile
// while the program loads its textures.
#pragma once

void startFixedFunctionPipeline();
