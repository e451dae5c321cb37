#include "texture_set.h"

#include <cstdio>
#include <sys/stat.h>

ImageRecord slotImages[DATA_FILE_IMAGES];

// Opens the data file for reading; null when it is missing, unreadable or a
// directory (which fopen opens but nothing can be read from).
static FILE *openTextureSetFile() {
  FILE *stream = fopen(DATA_FILE_NAME, "rb");
  struct stat status;
  if (stream != nullptr && (fstat(fileno(stream), &status) != 0 || S_ISDIR(status.st_mode))) {
    fclose(stream);
    return nullptr;
  }
  return stream;
}

void filterAllTextures(GLint filter) {
  for (int slot = 0; slot < DATA_FILE_IMAGES; slot++) {
    glBindTexture(GL_TEXTURE_2D, viewState.globeTextures[slot]);
    setTextureFilter(filter, GL_MODULATE);
  }
}

void loadTextureSet() {
  FILE *stream = openTextureSetFile();
  loadTextureSetFromStream(stream);
  if (stream != nullptr) {
    fclose(stream);
  }
}

void loadTextureSetFromStream(FILE *stream) {
  if (stream == nullptr) {
    printf("File Not Found : %s\n", DATA_FILE_NAME);
    return;
  }
  // A failed image leaves its texture empty; the next is read from wherever the stream stands.
  for (int slot = 0; slot < DATA_FILE_IMAGES; slot++) {
    glBindTexture(GL_TEXTURE_2D, viewState.globeTextures[slot]);
    loadImage(stream, &slotImages[slot], SLOT_LOAD_FLAGS[slot]);
  }
  glEnable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glBlendFunc(GL_ONE, GL_ONE); // overlays add their colour to the globe
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glClearColor(0, 0, 0, 0);
}
