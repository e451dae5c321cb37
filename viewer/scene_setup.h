// The one-time scene set-up.
#pragma once

// Puts the GL into the state every frame relies on (lighting, colour
// material, texturing, byte-packed rows) and generates the four textures,
// still without images.
void prepareScene();

// prepareScene, then loads the texture set from the working directory. Runs
// once, with the window's GL context current.
void initScene();
