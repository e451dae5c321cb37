// What the GL 1.1 layer (fixed_gl.cpp) and GLUT (glut.cpp) ask of the
// graphics API beneath them. The layer keeps every piece of GL state and
// works out every rule; a backend owns the drawing context (how the page
// makes it, taking it up when the window is made, giving it up) and
// otherwise only carries out what it is handed: textures by name, one
// program's uniforms, indexed triangles, clearing and the viewport. The
// browser's is WebGL 2 (webgl_backend.cpp, chosen in web/CMakeLists.txt);
// the native suite records the calls instead. A backend never waits for
// the GPU: nothing here returns what the GPU computes.
#pragma once

#include <GL/gl.h>
#include <cstddef>

// A vertex as the program takes it, with the attributes current when
// glVertex was called.
struct FixedVertex {
  GLfloat position[4];
  GLfloat normal[3];
  GLfloat color[4];
  GLfloat texCoord[2];
};

// How a texture modulates the lit colour, by its format; none when
// texturing is off or the bound texture is incomplete. A backend's shader
// knows these by these names (TEXTURE_RGB, ...), given their values here.
#define FIXED_GL_TEXTURE_KINDS(KIND)                                                               \
  KIND(TEXTURE_NONE)                                                                               \
  KIND(TEXTURE_RGB)                                                                                \
  KIND(TEXTURE_RGBA)                                                                               \
  KIND(TEXTURE_LUMINANCE)                                                                          \
  KIND(TEXTURE_ALPHA)
#define FIXED_GL_ENUMERATOR(name) name,
enum TextureKind { FIXED_GL_TEXTURE_KINDS(FIXED_GL_ENUMERATOR) TEXTURE_KIND_COUNT };

enum UniformType { UNIFORM_BOOL, UNIFORM_INT, UNIFORM_VEC4, UNIFORM_MAT3, UNIFORM_MAT4 };

// The program's uniforms, a row each: enumerator, name in the shader, type.
// Adding a uniform is a row here, its value set in fixed_gl.cpp and its use
// in the shader, which declares it from this row.
#define FIXED_GL_UNIFORMS(ROW)                                                                     \
  ROW(UNIFORM_MODELVIEW, "modelview", UNIFORM_MAT4)                                                \
  ROW(UNIFORM_PROJECTION, "projection", UNIFORM_MAT4)                                              \
  ROW(UNIFORM_NORMAL_MATRIX, "normalMatrix", UNIFORM_MAT3)                                         \
  ROW(UNIFORM_LIGHTING, "lighting", UNIFORM_BOOL)                                                  \
  ROW(UNIFORM_LIGHT_ON, "lightOn", UNIFORM_BOOL)                                                   \
  ROW(UNIFORM_LIGHT_POSITION, "lightPosition", UNIFORM_VEC4)                                       \
  ROW(UNIFORM_LIGHT_DIFFUSE, "lightDiffuse", UNIFORM_VEC4)                                         \
  ROW(UNIFORM_LIGHT_AMBIENT, "lightAmbient", UNIFORM_VEC4)                                         \
  ROW(UNIFORM_SCENE_AMBIENT, "sceneAmbient", UNIFORM_VEC4)                                         \
  ROW(UNIFORM_COLOR_MATERIAL, "colorMaterial", UNIFORM_BOOL)                                       \
  ROW(UNIFORM_MATERIAL_AMBIENT, "materialAmbient", UNIFORM_VEC4)                                   \
  ROW(UNIFORM_MATERIAL_DIFFUSE, "materialDiffuse", UNIFORM_VEC4)                                   \
  ROW(UNIFORM_MATERIAL_EMISSION, "materialEmission", UNIFORM_VEC4)                                 \
  ROW(UNIFORM_TEXTURE_KIND, "textureKind", UNIFORM_INT)
#define FIXED_GL_UNIFORM_ENUMERATOR(uniform, name, type) uniform,
enum Uniform { FIXED_GL_UNIFORMS(FIXED_GL_UNIFORM_ENUMERATOR) UNIFORM_COUNT };

// Every uniform's value for a drawing, indexed by Uniform: a matrix's 16 or
// 9 numbers column by column, a vector's 4, a flag's or a kind's one.
// Unused numbers are 0, so that two sets compare whole.
struct UniformValues {
  GLfloat of[UNIFORM_COUNT][16];
};

// What a drawing takes besides its uniforms: the texture and the state of
// blending and culling, which a backend keeps as its API does.
struct DrawState {
  GLuint texture; // bound for drawing (sampled only when the kind is not TEXTURE_NONE)
  int blending;
  GLenum blendSource, blendDestination;
  int culling; // back faces, counter-clockwise being the front
};

// ---- The context ----

// The API the backend draws with as users know it ("WebGL 2"): GL_RENDERER
// and what the page says of a browser without it name it.
extern const char BACKEND_API_NAME[];

// The page's half of the context, a script the page runs before the
// program is loaded (the web build writes it into form_layout.js). It
// defines DRAWING_CONTEXT: make(canvas, { keepFrame }) gives the canvas's
// context, made at once since a browser's first is slow to make, or null
// when the browser has none; handOver(context) the module options that
// hand it to the program; release(canvas) gives it up at once.
extern const char BACKEND_PAGE_SCRIPT[];

// Takes up the context the page made on the canvas (a CSS selector), makes
// it current and starts compiling the program, so that it is ready by the
// first drawing; 0 when there is none. GLUT calls it as it makes its window.
int backendStartContext(const char *canvas);

// Gives the context up: nothing is drawn after.
void backendStopContext();

// ---- What the layer hands it ----

// The largest side of a texture.
GLint backendLargestTexture();

// A new texture's name, never 0.
GLuint backendNewTexture();

// GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER and the like, as glTexParameteri takes them.
void backendTextureParameter(GLuint texture, GLenum name, GLint value);

// A level of a texture: unsigned bytes of GL_RGB, GL_RGBA, GL_LUMINANCE or
// GL_ALPHA, each row starting at a multiple of rowAlignment bytes, within
// the largest side at that level (the layer checked all of it).
void backendUploadTextureLevel(GLuint texture, GLint level, GLenum format, GLsizei width,
                               GLsizei height, GLint rowAlignment, const void *pixels);

// The uniforms for the drawings that follow. A backend may skip what has
// not changed since the last call.
void backendSetUniforms(const UniformValues &values);

// Triangles whose corners index vertices, counter-clockwise for a front
// face, drawn over what is there; the arrays are the caller's.
void backendDrawTriangles(const DrawState &state, const FixedVertex *vertices, size_t vertexCount,
                          const GLuint *corners, size_t cornerCount);

// Fills the whole colour buffer with color (red, green, blue, alpha).
void backendClear(const GLfloat color[4]);

void backendViewport(GLint x, GLint y, GLsizei width, GLsizei height);
