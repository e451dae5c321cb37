// The texture set: the four images of the data file as the four textures.
#pragma once

#include <cstdio>

#include "teximage.h"
#include "view_state.h"

// Each slot's record; it keeps the image's header fields after the load.
extern ImageRecord slotImages[DATA_FILE_IMAGES];

// Loads the four images of DATA_FILE_NAME, in the working directory, into
// viewState.globeTextures in slot order and, when the file opened, turns on
// additive blending, back-face culling, modulation and a black clear colour.
// Prints "File Not Found : vantor.dat" when it cannot be opened, and then
// changes nothing.
void loadTextureSet();

// The same from an open stream, read from where it stands, for a caller that
// opened the data file itself; the caller still owns and closes the stream.
// A null stream is a file that could not be opened: the same line, nothing
// changed.
void loadTextureSetFromStream(FILE *stream);

// Binds each texture in slot order and sets its filter (magnification and
// minification) to filter, with modulation.
void filterAllTextures(GLint filter);
