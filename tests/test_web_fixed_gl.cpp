// The web GL layer's state and rules natively, against the desktop's GL
// (Mesa, with no window system): this program is the layer's backend and
// records what the layer hands it, and it reaches the desktop's GL through
// EGL's lookup, since the layer takes GL's own names here. The same calls go
// to both; the desktop's pictures, feedback and queries then say what the
// layer's drawings must hold: GL's initial state, the matrices and the
// light's position, the attributes each vertex carries, the triangles each
// primitive becomes, what colour material leaves in the material, and
// whether a texture is complete.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "case_names.h"
#include "fixed_gl_backend.h"
#include "headless_gl.h"

// ---- The layer's backend: a recorder ----

struct Drawing {
  // Copied by value when the layer draws, so state the layer changes afterwards does not reach a
  // drawing already recorded.
  DrawState state;
  UniformValues uniforms;
  std::vector<FixedVertex> vertices;
  // Indices into vertices, three for each triangle. layerColorAt walks them in threes, so their
  // order also carries the winding.
  std::vector<GLuint> corners;
};

// The record is shared by the whole program and grows with each drawing. A test that looks at
// drawings empties it just before its own layer calls; otherwise it would count those of earlier
// tests and of SetUp.
struct Recorder {
  // The values last handed over. They stay in force until the next backendSetUniforms, so two
  // drawings with no change between them both record the same values.
  UniformValues uniforms = {};
  std::vector<Drawing> drawings;
  // Incremented before it is returned, so the first texture is 1 and 0 is not given out as a name.
  GLuint texturesMade = 0;
  // Stays 0 until SetUp has a context to ask, which comes after the layer's first drawing.
  GLint largestTexture = 0; // the desktop's
};

static Recorder recorder;

// The desktop's surface: cells of 32 pixels in a row, 16 pixels in.
const int WIDTH = 256, HEIGHT = 64, CELL = 32, MARGIN = 16;

// The recorder's context is the desktop's, which draws what the layer is
// held to; it has no canvas to find, so any name makes it.
const char BACKEND_API_NAME[] = "a recorder beside Mesa";
// The result is used as a truth value: SetUp stops the run when it is zero.
int backendStartContext(const char *) {
  return makeOffscreenContext(WIDTH, HEIGHT);
}
void backendStopContext() {
  // Releases the context from this thread without destroying it. The display is asked for first,
  // as eglMakeCurrent needs the one the context belongs to.
  eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

GLint backendLargestTexture() {
  return recorder.largestTexture;
}
GLuint backendNewTexture() {
  return ++recorder.texturesMade;
}
// Filters and texels are dropped here: the layer's verdict on a texture is read from the texture
// kind among its uniforms, so no texture has to exist on this side.
void backendTextureParameter(GLuint, GLenum, GLint) {}
void backendUploadTextureLevel(GLuint, GLint, GLenum, GLsizei, GLsizei, GLint, const void *) {}
void backendSetUniforms(const UniformValues &values) {
  recorder.uniforms = values;
}
// Vertices and corners are copied into the Drawing's own vectors, so the record does not depend on
// the caller's arrays once this returns.
void backendDrawTriangles(const DrawState &state, const FixedVertex *vertices, size_t vertexCount,
                          const GLuint *corners, size_t cornerCount) {
  // The uniforms come from the last backendSetUniforms, so the layer must hand those over before
  // it draws. The initialiser follows the order of Drawing's fields.
  recorder.drawings.push_back({state,
                               recorder.uniforms,
                               {vertices, vertices + vertexCount},
                               {corners, corners + cornerCount}});
}
// There is no picture on the layer's side to clear. layerColorAt gives black where no triangle
// covers a point, which matches the desktop's cleared surface.
void backendClear(const GLfloat *) {}
void backendViewport(GLint, GLint, GLsizei, GLsizei) {}

// ---- The calls a case makes, so that one case runs on both ----

struct GlCalls {
  // The members must stay in the order glCalls fills them. Several share a type (end,
  // loadIdentity, pushMatrix, popMatrix; enable, disable), so swapping two of those would still
  // compile and call the wrong function.
  decltype(&glBegin) begin;
  decltype(&glEnd) end;
  decltype(&glVertex3f) vertex;
  decltype(&glColor4f) color;
  decltype(&glNormal3f) normal;
  decltype(&glTexCoord2f) texCoord;
  decltype(&glEnable) enable;
  decltype(&glDisable) disable;
  decltype(&glColorMaterial) colorMaterial;
  decltype(&glGenTextures) genTextures;
  decltype(&glBindTexture) bindTexture;
  decltype(&glTexParameteri) texParameter;
  decltype(&glTexImage2D) texImage;
  decltype(&glPixelStorei) pixelStore;
  decltype(&glMatrixMode) matrixMode;
  decltype(&glLoadIdentity) loadIdentity;
  decltype(&glPushMatrix) pushMatrix;
  decltype(&glPopMatrix) popMatrix;
  decltype(&glTranslatef) translate;
  decltype(&glRotatef) rotate;
  decltype(&glMultMatrixd) multMatrix;
  decltype(&glLightfv) light;
};

// Passes a function both as a pointer and as its spelling: CALL(glBegin) becomes look(glBegin,
// "glBegin"). The layer's look uses the pointer, the desktop's uses the name.
#define CALL(function) look(function, #function)
template <typename Look> static GlCalls glCalls(Look look) {
  // Filled by position, so a function added to GlCalls needs its CALL at the same place here.
  return {CALL(glBegin),         CALL(glEnd),         CALL(glVertex3f),    CALL(glColor4f),
          CALL(glNormal3f),      CALL(glTexCoord2f),  CALL(glEnable),      CALL(glDisable),
          CALL(glColorMaterial), CALL(glGenTextures), CALL(glBindTexture), CALL(glTexParameteri),
          CALL(glTexImage2D),    CALL(glPixelStorei), CALL(glMatrixMode),  CALL(glLoadIdentity),
          CALL(glPushMatrix),    CALL(glPopMatrix),   CALL(glTranslatef),  CALL(glRotatef),
          CALL(glMultMatrixd),   CALL(glLightfv)};
}

// What only the desktop is asked.
struct DesktopQueries {
  // Kept apart from GlCalls so that a case, which is handed a GlCalls, cannot lean on a query the
  // two sides do not share. The order must match desktopQueries.
  decltype(&glClear) clear;
  decltype(&glReadPixels) readPixels;
  decltype(&glGetFloatv) getFloatv;
  decltype(&glGetIntegerv) getIntegerv;
  decltype(&glGetMaterialfv) getMaterialfv;
  decltype(&glGetLightfv) getLightfv;
  decltype(&glIsEnabled) isEnabled;
  decltype(&glFeedbackBuffer) feedbackBuffer;
  decltype(&glRenderMode) renderMode;
  decltype(&glTexGeni) texGeni;
};

template <typename Look> static DesktopQueries desktopQueries(Look look) {
  // By position again, in the order of DesktopQueries.
  return {CALL(glClear),         CALL(glReadPixels), CALL(glGetFloatv), CALL(glGetIntegerv),
          CALL(glGetMaterialfv), CALL(glGetLightfv), CALL(glIsEnabled), CALL(glFeedbackBuffer),
          CALL(glRenderMode),    CALL(glTexGeni)};
}

// The desktop's function of a name, as EGL finds it.
static auto desktopFunction = [](auto function, const char *name) {
  // The function passed in lends only its type, to which EGL's generic pointer is cast; its
  // address is not used. EGL hands out core GL functions by name only from version 1.5 on or with
  // an extension, so SetUp checks one result before calling through the table.
  return reinterpret_cast<decltype(function)>(eglGetProcAddress(name));
};

// Returns the pointer it is given, so these are the functions this program is linked with,
// callable before any context exists.
static const GlCalls LAYER = glCalls([](auto function, const char *) { return function; });
// Both tables hold null pointers until SetUp fills them, so nothing may call through them during
// static initialisation.
static GlCalls desktop;
static DesktopQueries ask;

// A point of the row of cells (x from 0 to 7, y from 0 to 1) in GL's
// coordinates, the matrices being the identity.
static void vertexAt(const GlCalls &gl, float x, float y) {
  // Turns cells into coordinates from -1 to 1. x = 0 gives 16 / 128 - 1 = -0.875 and x = 7 gives
  // 240 / 128 - 1 = 0.875; y = 0 and 1 give -0.5 and 0.5. Whole cells are exact in a float and lie
  // on pixel borders.
  gl.vertex((MARGIN + CELL * x) / (WIDTH / 2.0f) - 1, (MARGIN + CELL * y) / (HEIGHT / 2.0f) - 1, 0);
}

// ---- GL's initial state, as the layer draws it first ----

struct InitialState {
  Drawing layer; // the layer's first drawing, before any case changed its state
  // Four floats each, enough for the longest answer glGet writes here. The current normal has
  // three components, so its last place is not compared.
  GLfloat normal[4], color[4], texCoord[4], ambient[4], diffuse[4], emission[4];
  GLfloat lightPosition[4], lightDiffuse[4], lightAmbient[4], sceneAmbient[4];
  // GL answers 0 or 1 here, which can be compared directly with the layer's float switches.
  GLboolean lighting, lightOn, colorMaterial, texturing, blending, culling;
  GLint blendSource, blendDestination;
};

static InitialState initial;

// A triangle in cell x, given no attributes.
static void drawTriangle(const GlCalls &gl, float x) {
  // Counter-clockwise, thus a front face. It covers the lower left half of the cell, and its
  // vertices take whatever colour, normal and texture coordinate are current.
  gl.begin(GL_TRIANGLES);
  vertexAt(gl, x, 0);
  vertexAt(gl, x + 1, 0);
  vertexAt(gl, x, 1);
  gl.end();
}

// Runs once before the first test. Its steps depend on their order: the layer's untouched drawing,
// the context, the function tables, the desktop's untouched state, and only then the first change
// to either side. A failed ASSERT here makes GoogleTest run no tests, so none calls through an
// empty table.
class DesktopGl : public testing::Environment {
  void SetUp() override {
    // Has to be the first call made to the layer: only then does the recorded drawing show the
    // state the layer starts from.
    drawTriangle(LAYER, 0);
    ASSERT_EQ(recorder.drawings.size(), 1u);
    // A copy, because the tests empty recorder.drawings.
    initial.layer = recorder.drawings[0];
    ASSERT_TRUE(backendStartContext("desktop")) << "no EGL context from Mesa";
    desktop = glCalls(desktopFunction);
    ask = desktopQueries(desktopFunction);
    // Stands for the whole table: without it a failed lookup would first show as a call through a
    // null pointer.
    ASSERT_NE(desktop.begin, nullptr);
    // The program defines GL's own names, so a lookup by name could come back with the layer's
    // functions. Each comparison would then hold the layer against itself and pass.
    ASSERT_NE(desktop.begin, LAYER.begin) << "the desktop's GL is the layer";
    // Must come before the first desktop call that changes state, which is the pixelStore below.
    askInitialState();
    ask.getIntegerv(GL_MAX_TEXTURE_SIZE, &recorder.largestTexture);
    for (const GlCalls &gl : {LAYER, desktop}) {
      // upload packs its rows without padding. With GL's default alignment of 4, a 2 x 2 RGB image
      // would be read as rows 8 bytes apart, 14 bytes in all, out of a buffer of 12. The setting
      // stays for all the tests.
      gl.pixelStore(GL_UNPACK_ALIGNMENT, 1);
    }
  }

  static void askInitialState() {
    ask.getFloatv(GL_CURRENT_NORMAL, initial.normal);
    ask.getFloatv(GL_CURRENT_COLOR, initial.color);
    ask.getFloatv(GL_CURRENT_TEXTURE_COORDS, initial.texCoord);
    // glGetMaterial takes one face at a time; the front is the one the layer's uniforms are
    // compared with.
    ask.getMaterialfv(GL_FRONT, GL_AMBIENT, initial.ambient);
    ask.getMaterialfv(GL_FRONT, GL_DIFFUSE, initial.diffuse);
    ask.getMaterialfv(GL_FRONT, GL_EMISSION, initial.emission);
    ask.getLightfv(GL_LIGHT0, GL_POSITION, initial.lightPosition);
    ask.getLightfv(GL_LIGHT0, GL_DIFFUSE, initial.lightDiffuse);
    ask.getLightfv(GL_LIGHT0, GL_AMBIENT, initial.lightAmbient);
    ask.getFloatv(GL_LIGHT_MODEL_AMBIENT, initial.sceneAmbient);
    initial.lighting = ask.isEnabled(GL_LIGHTING);
    initial.lightOn = ask.isEnabled(GL_LIGHT0);
    initial.colorMaterial = ask.isEnabled(GL_COLOR_MATERIAL);
    initial.texturing = ask.isEnabled(GL_TEXTURE_2D);
    initial.blending = ask.isEnabled(GL_BLEND);
    initial.culling = ask.isEnabled(GL_CULL_FACE);
    ask.getIntegerv(GL_BLEND_SRC, &initial.blendSource);
    ask.getIntegerv(GL_BLEND_DST, &initial.blendDestination);
  }
};

// Registered while statics are initialised, so that it is in place before the tests are run.
// GoogleTest owns the object and deletes it; the pointer is here to give the call a place to
// stand.
static testing::Environment *const desktopGl = testing::AddGlobalTestEnvironment(new DesktopGl);

// As vectors, EXPECT_EQ compares the elements and prints them; plain arrays would be compared by
// address.
static std::vector<GLfloat> numbers(const GLfloat *values, int count) {
  return std::vector<GLfloat>(values, values + count);
}

// What the layer says it is names its backend's API, whichever backend it is built over.
TEST(WebFixedGl, NamesTheApiItsBackendDrawsWith) {
  // The end of this string is BACKEND_API_NAME, so changing that constant means changing the text
  // here.
  EXPECT_STREQ(reinterpret_cast<const char *>(glGetString(GL_RENDERER)),
               "globeview fixed-function layer over a recorder beside Mesa");
  EXPECT_STREQ(reinterpret_cast<const char *>(glGetString(GL_VERSION)), "1.1");
}

// Reads only what SetUp stored, so it gives the same answer wherever it runs among the tests. The
// values are compared exactly, since they are set constants and not results of a calculation.
TEST(WebFixedGl, StartsFromTheDesktopsInitialState) {
  const Drawing &first = initial.layer;
  const UniformValues &u = first.uniforms;
  ASSERT_FALSE(first.vertices.empty());
  const FixedVertex &vertex = first.vertices[0];
  EXPECT_EQ(numbers(vertex.normal, 3), numbers(initial.normal, 3));
  EXPECT_EQ(numbers(vertex.color, 4), numbers(initial.color, 4));
  EXPECT_EQ(numbers(vertex.texCoord, 2), numbers(initial.texCoord, 2));
  EXPECT_EQ(numbers(u.of[UNIFORM_MATERIAL_AMBIENT], 4), numbers(initial.ambient, 4));
  EXPECT_EQ(numbers(u.of[UNIFORM_MATERIAL_DIFFUSE], 4), numbers(initial.diffuse, 4));
  EXPECT_EQ(numbers(u.of[UNIFORM_MATERIAL_EMISSION], 4), numbers(initial.emission, 4));
  EXPECT_EQ(numbers(u.of[UNIFORM_LIGHT_POSITION], 4), numbers(initial.lightPosition, 4));
  EXPECT_EQ(numbers(u.of[UNIFORM_LIGHT_DIFFUSE], 4), numbers(initial.lightDiffuse, 4));
  EXPECT_EQ(numbers(u.of[UNIFORM_LIGHT_AMBIENT], 4), numbers(initial.lightAmbient, 4));
  EXPECT_EQ(numbers(u.of[UNIFORM_SCENE_AMBIENT], 4), numbers(initial.sceneAmbient, 4));
  EXPECT_EQ(u.of[UNIFORM_LIGHTING][0], initial.lighting);
  EXPECT_EQ(u.of[UNIFORM_LIGHT_ON][0], initial.lightOn);
  EXPECT_EQ(u.of[UNIFORM_COLOR_MATERIAL][0], initial.colorMaterial);
  // The layer has a texture kind in place of an on/off switch, so the two cannot be compared
  // directly: the desktop's switch is shown to be off, then the kind to be none.
  EXPECT_FALSE(initial.texturing);
  EXPECT_EQ(u.of[UNIFORM_TEXTURE_KIND][0], TEXTURE_NONE);
  EXPECT_EQ(first.state.blending, initial.blending);
  EXPECT_EQ(first.state.culling, initial.culling);
  // Cast because glGetIntegerv answers in signed integers while the layer keeps GL's unsigned
  // enums.
  EXPECT_EQ(GLint(first.state.blendSource), initial.blendSource);
  EXPECT_EQ(GLint(first.state.blendDestination), initial.blendDestination);
}

// ---- The attributes each vertex carries ----

// The viewer's order of things and more: a sphere's strip with a normal and
// a texture coordinate at every vertex and a normal after its last, the
// strip under the globe with texture coordinates only, a triangle given
// nothing after a colour and a texture coordinate set between primitives,
// and a fan whose colour changes after its first vertex.
static void attributeScene(const GlCalls &gl) {
  // Sets all three attributes first, so the scene does not depend on what earlier tests left
  // current on either side.
  gl.normal(0, 0, 1);
  gl.color(0.5f, 0.25f, 1, 1);
  gl.texCoord(0, 0);
  // All of length 1 (0.6 and 0.8 included), so whether a side normalises them makes no difference.
  const GLfloat normals[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.6f, 0, 0.8f}};
  gl.begin(GL_QUAD_STRIP);
  for (int k = 0; k < 4; k++) {
    gl.normal(normals[k][0], normals[k][1], normals[k][2]);
    gl.texCoord(0.125f * k, 1 - 0.25f * k);
    // k / 2 is a whole division: k = 0 to 3 gives the corners (0, 1), (0, 0), (1, 1), (1, 0),
    // upper before lower, which makes the quad's front face the viewer.
    vertexAt(gl, float(k / 2), k % 2 == 0 ? 1.0f : 0.0f);
  }
  // Comes after the strip's last vertex, so it belongs to none of them, but it stays current: the
  // quad, the triangle and the fan below must all carry it.
  gl.normal(0, 0.6f, 0.8f);
  gl.end();

  gl.begin(GL_QUADS);
  gl.texCoord(0, 1);
  // Each primitive has its own cells (0 to 1, 2 to 3, 4 to 5, 6 to 7). No two share a corner, so
  // fedBackAt can tell vertices apart by position alone.
  vertexAt(gl, 2, 0);
  gl.texCoord(1, 1);
  vertexAt(gl, 3, 0);
  gl.texCoord(1, 0);
  vertexAt(gl, 3, 1);
  gl.texCoord(0, 0);
  vertexAt(gl, 2, 1);
  gl.end();

  gl.color(0.25f, 0.75f, 0.5f, 0.5f);
  gl.texCoord(0.375f, 0.625f);
  drawTriangle(gl, 4);

  gl.begin(GL_TRIANGLE_FAN);
  vertexAt(gl, 6, 0);
  // The first fan vertex keeps the colour set before glBegin, (0.25, 0.75, 0.5, 0.5); the other
  // three take this one.
  gl.color(0.75f, 0.125f, 0.25f, 1);
  vertexAt(gl, 7, 0);
  vertexAt(gl, 7, 1);
  vertexAt(gl, 6, 1);
  gl.end();
}

// A vertex as the desktop's feedback gives it (GL_4D_COLOR_TEXTURE).
struct FedBack {
  // The order and the size, 12 floats, are those GL writes for each vertex. feedbackOf copies the
  // bytes straight in, so members must not be moved or added.
  GLfloat window[4], color[4], texCoord[4];
};

// The vertices of every polygon the desktop drew of scene.
static std::vector<FedBack> feedbackOf(void (*scene)(const GlCalls &)) {
  std::vector<GLfloat> buffer(1 << 14);
  // GL wants the buffer before feedback mode is entered and refuses the mode without one.
  ask.feedbackBuffer(GLsizei(buffer.size()), GL_4D_COLOR_TEXTURE, buffer.data());
  // In this mode GL writes transformed vertices to the buffer and rasterises nothing, so the
  // surface keeps its pixels.
  ask.renderMode(GL_FEEDBACK);
  scene(desktop);
  // Leaving the mode returns how many floats were written, or a negative number if the buffer was
  // too small. The loop then does not run and the callers find no vertices.
  GLint used = ask.renderMode(GL_RENDER);
  std::vector<FedBack> vertices;
  const int FLOATS = sizeof(FedBack) / sizeof(GLfloat);
  // Each polygon is a token, a vertex count and the vertices, all stored as floats. Reading stops
  // at the first token of another kind, which the scenes, made of filled primitives, do not
  // produce.
  for (GLint i = 0; i + 1 < used && buffer[size_t(i)] == GL_POLYGON_TOKEN;) {
    int count = int(buffer[size_t(i) + 1]);
    i += 2;
    // The second condition keeps a vertex cut off at the end of the data from being read.
    for (int k = 0; k < count && i + FLOATS <= used; k++, i += FLOATS) {
      FedBack vertex;
      memcpy(&vertex, &buffer[size_t(i)], sizeof vertex);
      vertices.push_back(vertex);
    }
  }
  // A corner shared by two polygons appears once for each; fedBackAt takes the first.
  return vertices;
}

// The fed-back vertex where a vertex the layer was given lies in the window.
static const FedBack *fedBackAt(const std::vector<FedBack> &fed, const FixedVertex &vertex) {
  // GL's viewport mapping for a viewport over the whole surface, with identity matrices: -0.875
  // becomes 0.125 * 256 / 2 = 16.
  float x = (vertex.position[0] + 1) * WIDTH / 2, y = (vertex.position[1] + 1) * HEIGHT / 2;
  for (const FedBack &candidate : fed) {
    // A hundredth of a pixel absorbs rounding and cannot reach a neighbour, as the scene's
    // vertices are 32 pixels apart.
    if (std::fabs(candidate.window[0] - x) < 0.01f && std::fabs(candidate.window[1] - y) < 0.01f) {
      return &candidate;
    }
  }
  return nullptr;
}

// The normals are seen as the desktop's eye-space normals made texture
// coordinates (GL_NORMAL_MAP), the matrices being the identity.
TEST(WebFixedGl, GivesEveryVertexTheAttributesTheDesktopGivesIt) {
  recorder.drawings.clear();
  attributeScene(LAYER);
  // Fed back before coordinate generation is switched on, so that texCoord still holds what the
  // scene gave. The second pass below overwrites it with the normal.
  std::vector<FedBack> plain = feedbackOf(attributeScene);
  const GLenum generated[] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R};
  for (GLenum coordinate : {GL_S, GL_T, GL_R}) {
    // Generated S, T and R become the x, y and z of the normal, which is why texCoord[0] to [2]
    // are later compared with normal[0] to [2].
    ask.texGeni(coordinate, GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP);
  }
  for (GLenum generation : generated) {
    desktop.enable(generation);
  }
  // Mesa computes texture coordinates only for a unit that textures.
  GLuint texture = 0;
  desktop.genTextures(1, &texture);
  desktop.bindTexture(GL_TEXTURE_2D, texture);
  desktop.texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  const unsigned char white[3] = {255, 255, 255};
  desktop.texImage(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, white);
  desktop.enable(GL_TEXTURE_2D);
  std::vector<FedBack> normals = feedbackOf(attributeScene);
  // Texturing and generation are switched off again, since the desktop's context is shared by the
  // tests that follow.
  desktop.disable(GL_TEXTURE_2D);
  for (GLenum generation : generated) {
    desktop.disable(generation);
  }
  // One drawing for each glBegin and glEnd pair: strip, quad, triangle, fan.
  ASSERT_EQ(recorder.drawings.size(), 4u);
  size_t checked = 0;
  for (size_t primitive = 0; primitive < recorder.drawings.size(); primitive++) {
    const std::vector<FixedVertex> &vertices = recorder.drawings[primitive].vertices;
    for (size_t k = 0; k < vertices.size(); k++, checked++) {
      const FixedVertex &vertex = vertices[k];
      std::string where =
          "primitive " + std::to_string(primitive) + ", vertex " + std::to_string(k);
      const FedBack *seen = fedBackAt(plain, vertex), *normal = fedBackAt(normals, vertex);
      // Stops here, because the comparisons below read through both pointers.
      ASSERT_TRUE(seen != nullptr && normal != nullptr) << where << ": not drawn on the desktop";
      for (int c = 0; c < 4; c++) {
        EXPECT_NEAR(vertex.color[c], seen->color[c], 1e-6) << where << ", colour " << c;
      }
      for (int c = 0; c < 2; c++) {
        EXPECT_NEAR(vertex.texCoord[c], seen->texCoord[c], 1e-6) << where << ", coordinate " << c;
      }
      for (int c = 0; c < 3; c++) {
        // Looser than the other two, because the desktop's normal has been through its eye-space
        // transformation while the colour and the coordinates are passed on as given.
        EXPECT_NEAR(vertex.normal[c], normal->texCoord[c], 1e-5) << where << ", normal " << c;
      }
    }
  }
  // Strip, quad, triangle and fan, 15 in all. This holds the layer to one stored vertex for each
  // glVertex, with sharing left to the corners, and shows that the loops above did run.
  EXPECT_EQ(checked, 4u + 4 + 3 + 4);
}

// ---- The triangles each primitive becomes ----

struct Corner {
  float x, y; // in cells
};

struct DrawCase {
  std::string name;
  GLenum mode;
  std::vector<Corner> corners;
  int culling;
  // Written down for each case, so that two empty pictures do not count as agreement where
  // something should show.
  bool visible; // whether the desktop draws anything of it
};

using Color = std::array<float, 3>;

// Each vertex's colour. A quad's diagonal shows in its colour: one channel
// (red for even quads, green for odd ones) is 1 at the ends of one of its
// diagonals and 0 at the other's, so that the two ways of cutting it colour
// its inside apart. Blue shows what is drawn.
static std::vector<Color> vertexColors(GLenum mode, size_t count) {
  std::vector<Color> colors(count, {0, 0, 1});
  // Sets the channel to 1 at both ends of one diagonal; the other two corners keep 0 in it.
  auto mark = [&colors](size_t quad, size_t a, size_t c) {
    colors[a][quad % 2] = 1;
    colors[c][quad % 2] = 1;
  };
  // Has no bound of its own: it ends at the first quad that is not complete, and at once for modes
  // without quads.
  for (size_t quad = 0;; quad++) {
    if (mode == GL_QUADS && 4 * quad + 3 < count) {
      // Quad q owns vertices 4q to 4q + 3. With 7 vertices, quad 1 would need index 7, so the
      // three left over stay plain blue.
      mark(quad, 4 * quad, 4 * quad + 2);
    } else if (mode == GL_QUAD_STRIP && 2 * quad + 3 < count) {
      // Quad q of a strip has corners 2q, 2q + 1, 2q + 3, 2q + 2, so 2q and 2q + 3 face each
      // other. Neighbours share two vertices, hence the change of channel: quad 0 marks 0 and 3 in
      // red, quad 1 marks 2 and 5 in green, quad 2 marks 4 and 7 in red.
      mark(quad, 2 * quad, 2 * quad + 3);
    } else if (mode == GL_POLYGON && quad == 0 && count == 4) {
      mark(quad, 0, 2);
    } else {
      break;
    }
  }
  for (size_t k = 0; mode != GL_QUADS && mode != GL_QUAD_STRIP && mode != GL_POLYGON && k < count;
       k++) {
    // Triangles have no diagonal to show, so red runs 0, 0.5, 1 and repeats. Three vertices in a
    // row then differ, and a triangle built from the wrong ones has another colour.
    colors[k][0] = float(k % 3) / 2;
  }
  return colors;
}

static void drawCase(const GlCalls &gl, const DrawCase &drawn) {
  (drawn.culling ? gl.enable : gl.disable)(GL_CULL_FACE);
  std::vector<Color> colors = vertexColors(drawn.mode, drawn.corners.size());
  gl.begin(drawn.mode);
  for (size_t k = 0; k < drawn.corners.size(); k++) {
    // Set before the vertex, as a vertex takes the colour current at the moment it is given.
    gl.color(colors[k][0], colors[k][1], colors[k][2], 1);
    vertexAt(gl, drawn.corners[k].x, drawn.corners[k].y);
  }
  gl.end();
  // Puts GL's default back for the cases and tests that follow, on whichever side this ran.
  gl.disable(GL_CULL_FACE);
}

// Positive when b lies counter-clockwise of a. For two edges of a triangle it is twice the signed
// area.
static float cross(float ax, float ay, float bx, float by) {
  return ax * by - ay * bx;
}

// What the layer's triangles show at a point of the window: the colour
// interpolated across the triangle that covers it (a front face's, when
// back faces are culled), or black.
static Color layerColorAt(const Drawing &drawing, float x, float y) {
  // The first covering triangle wins, where GL would show the last one drawn. Both agree as long
  // as the triangles of a case do not overlap.
  const std::vector<GLuint> &corners = drawing.corners;
  for (size_t t = 0; t + 2 < corners.size(); t += 3) {
    float px[3], py[3];
    for (int i = 0; i < 3; i++) {
      const FixedVertex &vertex = drawing.vertices[corners[t + size_t(i)]];
      px[i] = (vertex.position[0] + 1) * WIDTH / 2;
      py[i] = (vertex.position[1] + 1) * HEIGHT / 2;
    }
    // Twice the signed area: positive for counter-clockwise, GL's default front. A triangle of no
    // area covers nothing and would divide by zero below.
    float area = cross(px[1] - px[0], py[1] - py[0], px[2] - px[0], py[2] - py[0]);
    if (area == 0 || (drawing.state.culling && area < 0)) {
      continue;
    }
    // Each weight is the area opposite a corner over the whole area. Dividing by the signed area
    // makes the weights positive inside the triangle for either winding.
    float weights[3] = {cross(px[1] - x, py[1] - y, px[2] - x, py[2] - y) / area,
                        cross(px[2] - x, py[2] - y, px[0] - x, py[0] - y) / area, 0};
    weights[2] = 1 - weights[0] - weights[1];
    // A negative weight means the point is outside; a weight of 0 is on the edge and counts as
    // covered.
    if (weights[0] < 0 || weights[1] < 0 || weights[2] < 0) {
      continue;
    }
    Color color = {0, 0, 0};
    for (int i = 0; i < 3; i++) {
      for (int c = 0; c < 3; c++) {
        // Plain linear interpolation matches GL's smooth shading here, because the matrices are
        // the identity and there is no perspective to correct for.
        color[size_t(c)] += weights[i] * drawing.vertices[corners[t + size_t(i)]].color[c];
      }
    }
    return color;
  }
  return {0, 0, 0};
}

class TrianglesOfPrimitives : public testing::TestWithParam<DrawCase> {};

// Four points of every cell, one in each quarter its two diagonals make.
TEST_P(TrianglesOfPrimitives, ColourWhatTheDesktopColours) {
  const DrawCase &drawn = GetParam();
  // Clears to black, GL's default clear colour, so what an earlier case drew cannot be taken for
  // this one's.
  ask.clear(GL_COLOR_BUFFER_BIT);
  drawCase(desktop, drawn);
  std::vector<unsigned char> pixels(size_t(WIDTH) * HEIGHT * 3);
  // A row is 256 * 3 = 768 bytes, a multiple of GL's default pack alignment of 4, so the rows come
  // without padding. The lowest row is first, which lets y count upwards below.
  ask.readPixels(0, 0, WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  recorder.drawings.clear();
  drawCase(LAYER, drawn);
  // Drawing nothing is allowed: the layer may hand over no triangles, and the empty drawing below
  // then reads as black at every point.
  ASSERT_LE(recorder.drawings.size(), 1u);
  Drawing nothing = {};
  const Drawing &drawing = recorder.drawings.empty() ? nothing : recorder.drawings[0];
  int desktopDrew = 0;
  // The cases reach no further than x = 3, so the cells after that must be black on both sides.
  for (int cell = 0; cell < 7; cell++) {
    // The points keep clear of cell borders and diagonals, where coverage would turn on a
    // rounding. At (0.25, 0.5) a quad cut along its marked diagonal shows about 0.75 in its
    // channel, cut along the other about 0.25.
    for (Corner offset : {Corner{0.25f, 0.5f}, {0.5f, 0.25f}, {0.75f, 0.5f}, {0.5f, 0.75f}}) {
      int x = int(MARGIN + CELL * (cell + offset.x)), y = int(MARGIN + CELL * offset.y);
      // Half a pixel is added because GL samples a pixel at its centre.
      Color layer = layerColorAt(drawing, x + 0.5f, y + 0.5f);
      const unsigned char *seen = &pixels[(size_t(y) * WIDTH + size_t(x)) * 3];
      for (int c = 0; c < 3; c++) {
        // Allows about 7 steps of 255, enough for 8-bit rounding and far below the gap between the
        // two ways of cutting a quad.
        EXPECT_NEAR(layer[size_t(c)], seen[c] / 255.0f, 0.03f)
            << "cell " << cell << ", point " << offset.x << ", " << offset.y << ", channel " << c;
      }
      // Blue is 1 at every vertex, so a covered point reads near 255 and an uncovered one 0.
      desktopDrew += seen[2] > 128;
    }
  }
  EXPECT_EQ(desktopDrew > 0, drawn.visible);
}

// Cells from the left; counter-clockwise is the front, as GL's default.
INSTANTIATE_TEST_SUITE_P(
    WebFixedGl, TrianglesOfPrimitives,
    testing::Values(
        DrawCase{"two quads",
                 GL_QUADS,
                 {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {3, 0}, {3, 1}, {2, 1}},
                 0,
                 true},
        DrawCase{"a quad and three vertices left over",
                 GL_QUADS,
                 {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {3, 0}, {3, 1}},
                 0,
                 true},
        DrawCase{"a quad strip of three quads, as the sphere's stacks go",
                 GL_QUAD_STRIP,
                 {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}, {3, 1}, {3, 0}},
                 0,
                 true},
        DrawCase{"a quad strip with back faces culled",
                 GL_QUAD_STRIP,
                 {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}, {3, 1}, {3, 0}},
                 1,
                 true},
        DrawCase{"a quad strip and a vertex left over",
                 GL_QUAD_STRIP,
                 {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}, {3, 1}},
                 0,
                 true},
        DrawCase{"a clockwise quad strip with back faces culled",
                 GL_QUAD_STRIP,
                 {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}},
                 1,
                 false},
        DrawCase{"a quad as a polygon", GL_POLYGON, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0, true},
        DrawCase{"a triangle strip with back faces culled",
                 GL_TRIANGLE_STRIP,
                 {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}},
                 1,
                 true},
        DrawCase{"a triangle fan with back faces culled",
                 GL_TRIANGLE_FAN,
                 {{1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}},
                 1,
                 true},
        DrawCase{"a clockwise triangle fan with back faces culled",
                 GL_TRIANGLE_FAN,
                 {{1, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 0}},
                 1,
                 false},
        DrawCase{"triangles and two vertices left over",
                 GL_TRIANGLES,
                 {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {3, 0}},
                 0,
                 true}),
    NameOfCase());

// ---- The matrices and the light's position ----

struct TransformCase {
  std::string name;
  // A plain function pointer: the cases are lambdas that capture nothing, so the same steps can be
  // run on both sides.
  void (*steps)(const GlCalls &gl);
};

class Transforms : public testing::TestWithParam<TransformCase> {};

// Each case's matrices and light position as the next drawing takes them;
// both stacks are back at their bottoms, the identity, afterwards.
TEST_P(Transforms, AreTheDesktopsAtTheNextDrawing) {
  // The steps may leave matrices pushed or another matrix mode set. What counts is the top of each
  // stack at the end, read here before the reset below.
  GetParam().steps(desktop);
  GLfloat modelview[16], projection[16], light[4];
  ask.getFloatv(GL_MODELVIEW_MATRIX, modelview);
  ask.getFloatv(GL_PROJECTION_MATRIX, projection);
  // GL stores the position in eye coordinates, already multiplied by the modelview that was
  // current at glLight, and that is what it returns.
  ask.getLightfv(GL_LIGHT0, GL_POSITION, light);
  recorder.drawings.clear();
  GetParam().steps(LAYER);
  // The backend receives uniforms and not matrix calls, so a drawing is needed to bring the
  // layer's matrices out. The triangle's own shape does not matter.
  drawTriangle(LAYER, 0);
  for (const GlCalls &gl : {LAYER, desktop}) {
    // Modelview comes last, so that it is the mode left current, as GL has it at the start.
    for (GLenum mode : {GL_PROJECTION, GL_MODELVIEW}) {
      gl.matrixMode(mode);
      // Extra pops do no harm: popping at the bottom only raises a GL error and keeps the matrix.
      // The bottom itself may have been moved, hence the glLoadIdentity after it.
      for (int i = 0; i < 32; i++) {
        gl.popMatrix();
      }
      gl.loadIdentity();
    }
  }
  // Placed after the reset on purpose: ASSERT leaves the test, and matrices left behind would
  // upset the tests that follow.
  ASSERT_EQ(recorder.drawings.size(), 1u);
  const UniformValues &u = recorder.drawings[0].uniforms;
  auto expectNear = [](const GLfloat *layer, const GLfloat *seen, int count, const char *what) {
    for (int i = 0; i < count; i++) {
      // Absolute up to a size of 1 and relative above it: an entry of -4.5 may be off by 4.5e-5.
      EXPECT_NEAR(layer[i], seen[i], 1e-5f * std::max(1.0f, std::fabs(seen[i])))
          << what << " " << i;
    }
  };
  // Compared entry by entry, so the layer's uniform must be laid out by columns, as glGetFloatv
  // returns it.
  expectNear(u.of[UNIFORM_MODELVIEW], modelview, 16, "modelview");
  expectNear(u.of[UNIFORM_PROJECTION], projection, 16, "projection");
  expectNear(u.of[UNIFORM_LIGHT_POSITION], light, 4, "light position");
}

INSTANTIATE_TEST_SUITE_P(
    WebFixedGl, Transforms,
    testing::Values(
        TransformCase{"the viewer's frame, overlay two turned into place",
                      [](const GlCalls &gl) {
                        // Stored by columns, so each group of four is a column. The -1 at index 11
                        // is in the last row and copies -z into w.
                        const GLdouble perspective[16] = {2.414, 0, 0,     0,  0, 2.414, 0,     0,
                                                          0,     0, -1.02, -1, 0, 0,     -2.02, 0};
                        gl.matrixMode(GL_PROJECTION);
                        gl.loadIdentity();
                        gl.multMatrix(perspective);
                        gl.matrixMode(GL_MODELVIEW);
                        gl.loadIdentity();
                        // With w = 0 this is a direction, which translations do not move. It is
                        // set under the identity and must therefore come out unchanged.
                        const GLfloat position[4] = {-1, 1, 1, 0};
                        gl.light(GL_LIGHT0, GL_POSITION, position);
                        gl.pushMatrix();
                        gl.translate(0, 0, -4.5f);
                        gl.rotate(23.5f, 1, 0, 0);
                        gl.rotate(-120, 0, 1, 0);
                        // Left pushed, as the steps should end inside the nested frame; the test's
                        // own pops clear it.
                        gl.pushMatrix();
                        gl.rotate(-44.7f, 1, -1.64f, 0);
                      }},
        TransformCase{"a positional light placed through a turned modelview",
                      [](const GlCalls &gl) {
                        gl.translate(0.5f, -2, 3);
                        gl.rotate(60, 0, 0, 1);
                        const GLfloat position[4] = {1, 2, 3, 1};
                        // Stored through the modelview of this moment: the turn gives about
                        // (-1.232, 1.866, 3), the move then (-0.732, -0.134, 6, 1).
                        gl.light(GL_LIGHT0, GL_POSITION, position);
                        // Must not move the light. A layer that kept the raw position and
                        // transformed it at the drawing would give (1, 2, 3, 1) here.
                        gl.loadIdentity();
                      }},
        TransformCase{"rotations about axes not of length 1, and about none",
                      [](const GlCalls &gl) {
                        // The axis has to be normalised: this must equal a turn of 30 about (0, 0,
                        // 1), without any scaling.
                        gl.rotate(30, 0, 0, 2);
                        gl.rotate(45, 1, 1, 0);
                        // An axis of length 0 cannot be normalised; the layer is held to whatever
                        // the desktop makes of it.
                        gl.rotate(10, 0, 0, 0);
                      }},
        TransformCase{"pushes beyond the stack's depth, the top still moved, then a pop",
                      [](const GlCalls &gl) {
                        // With a depth of 32, 31 pushes fit and the other 9 fail, yet each
                        // translate still moves the top, to x = 40. The pop then brings back what
                        // the last successful push saved, x = 30.
                        for (int i = 0; i < 40; i++) {
                          gl.pushMatrix();
                          gl.translate(1, 0, 0);
                        }
                        gl.popMatrix();
                      }},
        TransformCase{"pops beyond the stack's bottom",
                      [](const GlCalls &gl) {
                        gl.translate(0, 1, 0);
                        gl.pushMatrix();
                        gl.translate(1, 0, 0);
                        // The first pop restores the translation by (0, 1, 0); the other two find
                        // nothing to pop and must leave it alone.
                        for (int i = 0; i < 3; i++) {
                          gl.popMatrix();
                        }
                      }},
        TransformCase{"a matrix stack for each mode",
                      [](const GlCalls &gl) {
                        gl.matrixMode(GL_PROJECTION);
                        gl.pushMatrix();
                        gl.translate(0, 0, -1);
                        gl.matrixMode(GL_MODELVIEW);
                        gl.rotate(90, 0, 1, 0);
                        gl.matrixMode(GL_PROJECTION);
                        // Takes the translation by -1 off the projection and must not touch the
                        // modelview's quarter turn, which was made in between. The projection ends
                        // as the 15 degree turn alone.
                        gl.popMatrix();
                        gl.rotate(15, 1, 0, 0);
                        gl.matrixMode(GL_MODELVIEW);
                      }}),
    NameOfCase());

// ---- What colour material leaves in the front material ----

struct MaterialCase {
  std::string name;
  void (*steps)(const GlCalls &gl);
};

class ColorMaterial : public testing::TestWithParam<MaterialCase> {};

// The front material's ambient and diffuse reflectance the next drawing lights with.
struct FrontMaterial {
  std::vector<GLfloat> ambient, diffuse;
  bool operator==(const FrontMaterial &other) const {
    return ambient == other.ambient && diffuse == other.diffuse;
  }
};

static void fromKnownMaterial(const GlCalls &gl, const MaterialCase &material) {
  // Names both faces again, since an earlier case may have left tracking set to GL_BACK or
  // GL_FRONT.
  gl.colorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  gl.color(0.5f, 0.5f, 0.5f, 1);
  // Switching it on copies the current grey into the material at once, and switching it off leaves
  // the grey there.
  gl.enable(GL_COLOR_MATERIAL);
  gl.disable(GL_COLOR_MATERIAL);
  material.steps(gl);
  // Makes the layer hand over its material. The desktop draws it too, so that both sides run the
  // same calls.
  drawTriangle(gl, 0);
}

// Each case starts from a material both sides hold (grey), set the one way
// the layer offers: colour material switched on and off.
TEST_P(ColorMaterial, LeavesTheFrontMaterialTheDesktopLeaves) {
  fromKnownMaterial(desktop, GetParam());
  // Four floats each beforehand, as glGetMaterialfv writes that many into them.
  FrontMaterial expected = {std::vector<GLfloat>(4), std::vector<GLfloat>(4)};
  ask.getMaterialfv(GL_FRONT, GL_AMBIENT, expected.ambient.data());
  ask.getMaterialfv(GL_FRONT, GL_DIFFUSE, expected.diffuse.data());
  // Some cases end with colour material on; it is switched off on both sides so that it does not
  // leak into the next test.
  desktop.disable(GL_COLOR_MATERIAL);

  recorder.drawings.clear();
  fromKnownMaterial(LAYER, GetParam());
  LAYER.disable(GL_COLOR_MATERIAL);
  ASSERT_FALSE(recorder.drawings.empty());
  // The last drawing is fromKnownMaterial's triangle. One case draws a primitive of its own before
  // it, so there can be two.
  const Drawing &drawing = recorder.drawings.back();
  const UniformValues &u = drawing.uniforms;
  FrontMaterial layer = {numbers(u.of[UNIFORM_MATERIAL_AMBIENT], 4),
                         numbers(u.of[UNIFORM_MATERIAL_DIFFUSE], 4)};
  // The first vertex is enough, because drawTriangle sets no colour between its vertices. For a
  // case that tracks the back faces the switch must be 0, or red would be compared with the
  // desktop's grey.
  if (u.of[UNIFORM_COLOR_MATERIAL][0] != 0) { // the vertices' colour, as the shader takes it
    layer.ambient = layer.diffuse = numbers(drawing.vertices[0].color, 4);
  }
  EXPECT_EQ(layer.ambient, expected.ambient);
  EXPECT_EQ(layer.diffuse, expected.diffuse);
}

// Grey in the result means the front material was left alone; another colour tells which call it
// took its value from.
INSTANTIATE_TEST_SUITE_P(
    WebFixedGl, ColorMaterial,
    testing::Values(MaterialCase{"off, a colour leaves the material",
                                 [](const GlCalls &gl) { gl.color(1, 0, 0, 1); }},
                    MaterialCase{"switched on, it takes the colour at once",
                                 [](const GlCalls &gl) {
                                   gl.color(1, 0, 0, 1);
                                   gl.enable(GL_COLOR_MATERIAL);
                                 }},
                    MaterialCase{"on, it follows each colour",
                                 [](const GlCalls &gl) {
                                   gl.enable(GL_COLOR_MATERIAL);
                                   gl.color(1, 0, 0, 1);
                                   gl.color(0, 0.25f, 1, 0.5f);
                                 }},
                    MaterialCase{"switched off, it keeps the last colour",
                                 [](const GlCalls &gl) {
                                   gl.enable(GL_COLOR_MATERIAL);
                                   gl.color(1, 0, 0, 1);
                                   gl.disable(GL_COLOR_MATERIAL);
                                   // Set after tracking ended, so the material must still be the
                                   // red from before.
                                   gl.color(0, 1, 0, 1);
                                 }},
                    MaterialCase{"on for the back faces, the front keeps its material",
                                 [](const GlCalls &gl) {
                                   gl.colorMaterial(GL_BACK, GL_AMBIENT_AND_DIFFUSE);
                                   gl.enable(GL_COLOR_MATERIAL);
                                   gl.color(1, 0, 0, 1);
                                 }},
                    MaterialCase{"turned to the front while on, it takes the colour at once",
                                 [](const GlCalls &gl) {
                                   gl.colorMaterial(GL_BACK, GL_AMBIENT_AND_DIFFUSE);
                                   gl.enable(GL_COLOR_MATERIAL);
                                   gl.color(1, 0, 0, 1);
                                   // No glColor follows: choosing the front while tracking is on
                                   // has to copy the current red by itself.
                                   gl.colorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
                                 }},
                    MaterialCase{"the viewer's order",
                                 [](const GlCalls &gl) {
                                   gl.enable(GL_COLOR_MATERIAL);
                                   gl.colorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
                                   gl.color(1, 1, 1, 1);
                                 }},
                    MaterialCase{"colours within a primitive, then off",
                                 [](const GlCalls &gl) {
                                   gl.enable(GL_COLOR_MATERIAL);
                                   gl.begin(GL_TRIANGLES);
                                   gl.color(1, 0, 0, 1);
                                   vertexAt(gl, 2, 0);
                                   // The last colour in the primitive is what stays behind: the
                                   // material ends as (0, 0, 1, 0.25), although the first vertex
                                   // was red.
                                   gl.color(0, 0, 1, 0.25f);
                                   vertexAt(gl, 3, 0);
                                   vertexAt(gl, 2, 1);
                                   gl.end();
                                   gl.disable(GL_COLOR_MATERIAL);
                                 }}),
    NameOfCase());

// ---- Whether a texture is complete ----

struct CompletenessCase {
  std::string name;
  // Runs with the new texture already bound; its name is passed for a case that binds another and
  // has to come back.
  void (*steps)(const GlCalls &gl, GLuint texture);
  bool textured; // as the desktop draws it
};

// A level of green texels (of black ones for GL_LUMINANCE).
static void upload(const GlCalls &gl, GLint level, GLsizei width, GLsizei height,
                   GLenum format = GL_RGB) {
  const unsigned char rgba[4] = {0, 255, 0, 255};
  // The first components bytes of rgba make a texel: 0, 255, 0 for RGB and the single 0 for
  // luminance. Neither result is white, which is what the test relies on to tell a textured
  // square.
  int components = format == GL_RGB ? 3 : format == GL_RGBA ? 4 : 1;
  std::vector<unsigned char> texels;
  for (GLsizei i = 0; i < width * height; i++) {
    texels.insert(texels.end(), rgba, rgba + components);
  }
  // The format also serves as the internal format, so levels uploaded with different formats
  // differ in the way completeness looks at.
  gl.texImage(GL_TEXTURE_2D, level, GLint(format), width, height, 0, format, GL_UNSIGNED_BYTE,
              texels.data());
}

// Every level from width x height down to 1 x 1.
static void uploadMipmaps(const GlCalls &gl, GLsizei width, GLsizei height,
                          GLenum format = GL_RGB) {
  for (GLint level = 0;; level++) {
    upload(gl, level, width, height, format);
    if (width == 1 && height == 1) {
      return;
    }
    // Each side halves on its own and stops at 1: 8 x 2 goes to 4 x 1, 2 x 1 and 1 x 1, four
    // levels.
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
}

// A white square over the whole surface with a new texture bound.
static void drawTextured(const GlCalls &gl, const CompletenessCase &texture) {
  // A new name for each case, so that it starts with no levels and with GL's first filter.
  GLuint name = 0;
  gl.genTextures(1, &name);
  gl.bindTexture(GL_TEXTURE_2D, name);
  gl.enable(GL_TEXTURE_2D);
  // Runs after texturing is switched on, so that a case can switch it off again.
  texture.steps(gl, name);
  // GL's default texture environment multiplies texel and colour, so white lets the texel through.
  // Without a complete texture the square itself stays white.
  gl.color(1, 1, 1, 1);
  gl.begin(GL_QUADS);
  for (auto [s, t] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
    gl.texCoord(GLfloat(s), GLfloat(t));
    // 2s - 1 takes the corners 0 and 1 to -1 and 1, the edges of the surface.
    gl.vertex(GLfloat(2 * s - 1), GLfloat(2 * t - 1), 0);
  }
  gl.end();
  gl.disable(GL_TEXTURE_2D);
}

class TextureCompleteness : public testing::TestWithParam<CompletenessCase> {};

TEST_P(TextureCompleteness, TexturesWhereTheDesktopTextures) {
  ask.clear(GL_COLOR_BUFFER_BIT);
  drawTextured(desktop, GetParam());
  unsigned char centre[3] = {};
  ask.readPixels(WIDTH / 2, HEIGHT / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, centre);
  // The texels are green or black, so pure white means that the desktop drew without the texture.
  bool desktopTextures = !(centre[0] == 255 && centre[1] == 255 && centre[2] == 255);
  // Checks the table against the desktop first, so that a wrong entry is not mistaken for a fault
  // of the layer.
  EXPECT_EQ(desktopTextures, GetParam().textured) << "the desktop's answer";

  recorder.drawings.clear();
  drawTextured(LAYER, GetParam());
  ASSERT_EQ(recorder.drawings.size(), 1u);
  GLfloat kind = recorder.drawings[0].uniforms.of[UNIFORM_TEXTURE_KIND][0];
  // Compares with the desktop's picture and not with the table. The kinds other than none all
  // count as textured.
  EXPECT_EQ(kind != GLfloat(TEXTURE_NONE), desktopTextures) << "texture kind " << kind;
}

// A filter that needs mipmaps but is not GL's first one, so setting it is a real change.
const GLint MIPMAP_FILTER = GL_LINEAR_MIPMAP_NEAREST;

INSTANTIATE_TEST_SUITE_P(
    WebFixedGl, TextureCompleteness,
    testing::Values(
        CompletenessCase{"no image", [](const GlCalls &, GLuint) {}, false},
        CompletenessCase{"level 0 alone, with a filter that takes no mipmaps",
                         [](const GlCalls &gl, GLuint) {
                           gl.texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                           upload(gl, 0, 4, 4);
                         },
                         true},
        CompletenessCase{"level 0 alone, with GL's first filter, which takes mipmaps",
                         [](const GlCalls &gl, GLuint) { upload(gl, 0, 4, 4); }, false},
        CompletenessCase{"every level down to 1 x 1",
                         [](const GlCalls &gl, GLuint) { uploadMipmaps(gl, 4, 4); }, true},
        CompletenessCase{"every level, the smallest first",
                         [](const GlCalls &gl, GLuint) {
                           // Level 0 arrives last, so completeness cannot be settled when a level
                           // is uploaded; it has to be judged from what is there at the drawing.
                           upload(gl, 2, 1, 1);
                           upload(gl, 1, 2, 2);
                           upload(gl, 0, 4, 4);
                         },
                         true},
        CompletenessCase{"every level of a wide image",
                         [](const GlCalls &gl, GLuint) { uploadMipmaps(gl, 8, 2); }, true},
        CompletenessCase{"a 1 x 1 image with a mipmap filter",
                         [](const GlCalls &gl, GLuint) {
                           // For a 1 x 1 image level 0 is already the whole chain.
                           gl.texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MIPMAP_FILTER);
                           upload(gl, 0, 1, 1);
                         },
                         true},
        CompletenessCase{"the 1 x 1 level missing",
                         [](const GlCalls &gl, GLuint) {
                           upload(gl, 0, 4, 4);
                           upload(gl, 1, 2, 2);
                         },
                         false},
        CompletenessCase{"a level of the wrong size",
                         [](const GlCalls &gl, GLuint) {
                           upload(gl, 0, 4, 4);
                           // Level 1 of a 4 x 4 image has to be 2 x 2.
                           upload(gl, 1, 2, 1);
                           upload(gl, 2, 1, 1);
                         },
                         false},
        CompletenessCase{"a level of another format",
                         [](const GlCalls &gl, GLuint) {
                           upload(gl, 0, 4, 4);
                           upload(gl, 1, 2, 2, GL_LUMINANCE);
                           upload(gl, 2, 1, 1);
                         },
                         false},
        CompletenessCase{"level 0 replaced by a larger image",
                         [](const GlCalls &gl, GLuint) {
                           uploadMipmaps(gl, 4, 4);
                           // The old level 1 is 2 x 2, but an 8 x 8 image needs 4 x 4 there, so
                           // the levels that stayed no longer fit.
                           upload(gl, 0, 8, 8);
                         },
                         false},
        CompletenessCase{"a mipmap filter set after level 0 alone",
                         [](const GlCalls &gl, GLuint) {
                           gl.texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                           upload(gl, 0, 4, 4);
                           // Complete until this call: the same single level stops being enough
                           // once the filter asks for mipmaps.
                           gl.texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MIPMAP_FILTER);
                         },
                         false},
        CompletenessCase{"a filter set while another texture was bound",
                         [](const GlCalls &gl, GLuint texture) {
                           upload(gl, 0, 4, 4);
                           GLuint other = 0;
                           gl.genTextures(1, &other);
                           gl.bindTexture(GL_TEXTURE_2D, other);
                           // The filter belongs to the texture bound now, other. The first one
                           // keeps GL's mipmap filter and its single level, and so stays
                           // incomplete.
                           gl.texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                           gl.bindTexture(GL_TEXTURE_2D, texture);
                         },
                         false},
        CompletenessCase{"an empty level 0",
                         [](const GlCalls &gl, GLuint) {
                           gl.texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                           // An image of no size is no image, even with a filter that takes no
                           // mipmaps.
                           upload(gl, 0, 0, 0);
                         },
                         false},
        CompletenessCase{"every level of a luminance image",
                         [](const GlCalls &gl, GLuint) { uploadMipmaps(gl, 4, 4, GL_LUMINANCE); },
                         true},
        CompletenessCase{"every level, texturing switched off",
                         [](const GlCalls &gl, GLuint) {
                           uploadMipmaps(gl, 4, 4);
                           gl.disable(GL_TEXTURE_2D);
                         },
                         false}),
    NameOfCase());

// ---- What the page reads back of a texture ----

// The minification filter the bound texture has, as the page's view
// readers ask it: GL's first, after each filter key, and a texture bound
// again after another.
TEST(WebFixedGl, TellsTheMinificationFilterTheDesktopTells) {
  // Looked up here because neither table holds it.
  auto desktopGet = desktopFunction(&glGetTexParameteriv, "glGetTexParameteriv");
  auto filterOf = [](const GlCalls &gl, decltype(&glGetTexParameteriv) get) {
    GLuint names[2] = {};
    gl.genTextures(2, names);
    std::vector<GLint> told;
    auto tell = [&] {
      // Not a filter GL knows, so a getter that writes nothing shows up in the list.
      GLint filter = -1;
      get(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
      told.push_back(filter);
    };
    gl.bindTexture(GL_TEXTURE_2D, names[0]);
    tell();
    for (GLint filter : {GL_LINEAR, GL_NEAREST}) {
      gl.texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
      tell();
    }
    gl.bindTexture(GL_TEXTURE_2D, names[1]);
    tell();
    gl.bindTexture(GL_TEXTURE_2D, names[0]);
    tell();
    return told;
  };
  std::vector<GLint> onDesktop = filterOf(desktop, desktopGet);
  // The new texture, each of the two filters set, the second texture untouched by them, and the
  // first with its last filter kept. Spelled out so that the desktop's answers are known to be
  // real before the layer is compared with them.
  EXPECT_EQ(onDesktop, (std::vector<GLint>{GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_NEAREST,
                                           GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST}));
  EXPECT_EQ(filterOf(LAYER, glGetTexParameteriv), onDesktop);
}
