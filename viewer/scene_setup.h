// The one-time scene set-up.
#pragma once

// Puts the GL into the state every frame relies on (lighting, colour
// material, texturing, byte-packed rows), generates the four textures and
// loads the texture set. Runs once, with the window's GL context current.
void initScene();
