// The texture image loader: reads one image in the stored layout of
// image_layout.h from an open binary stream and makes it the image of the
// texture bound to GL_TEXTURE_2D. A GL context must be current and
// GL_UNPACK_ALIGNMENT must be 1. Problems are printed as one line,
// "<message> - vantor.dat", on standard output.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdint>
#include <cstdio>

#include "gl_entry_point.h"
#include "image_layout.h"

// One decoded image: the header's fields (image_layout.h), then its buffers.
// The caller owns the record; the loader owns the two buffers until it frees
// them or hands the record back with them.
struct ImageRecord : ImageHeader {
  uint8_t *pixels = nullptr;  // the pixel block after reordering or expansion, or null
  uint8_t *palette = nullptr; // the colour map as red, green, blue triples, or null
};

// Program-wide loader switches; each only ever goes from 1 to 0.
extern int palettedTexturesAvailable;         // 0 once glColorTableEXT was not found
extern int buildMipmaps;                      // 0 once a load carried IMG_NO_MIPMAPS
extern PFNGLCOLORTABLEEXTPROC colorTableFunc; // from the latest lookup, or null

// How the loader finds an extension's entry point: the GL's own answer by
// default (gl_entry_point.h); tests put another in its place.
extern GlEntryPoint (*extensionEntryPointLookup)(const char *extension, const char *name);

// Reads one image from stream into record and uploads it. Returns 1 when the
// image was read and uploaded, 0 after a reported error. The stream is left
// just after the bytes consumed.
int loadImage(FILE *stream, ImageRecord *record, unsigned flags);

// Sets the bound texture's magnification and minification filter and the
// texture environment mode.
void setTextureFilter(GLint filter, GLint envMode);

// The loader's steps, each usable on its own (testLoadFlag is in image_layout.h).
void probePalettedTextures(void);
void clearImage(ImageRecord *record); // forgets the buffers, keeps the header
// Reads the 18 header bytes into record's fields, by the cut-field rule of
// decodeImageHeader when the stream ends inside them.
void readImageHeader(FILE *stream, ImageRecord *record);
// Both readers return a heap buffer the caller frees, or null when the header
// does not call for one or memory ran out. Bytes the stream no longer fills are 0.
uint8_t *readColorMap(ImageRecord header, FILE *stream);
uint8_t *readPixelData(ImageRecord header, FILE *stream);
int expandColorMapped(ImageRecord *record); // 0 when out of memory; pixels then stay
void uploadImage(ImageRecord *record, GLenum format);
void releaseImage(ImageRecord *record);
void reportImageError(const char *message, const char *fileName, ImageRecord *record);
