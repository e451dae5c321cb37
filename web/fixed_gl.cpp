// The GL 1.1 calls the viewer and our GLU make, over WebGL 2: matrices,
// immediate-mode geometry, one light with the light model's ambient, colour
// material, and textures modulating the lit colour, drawn by one shader that
// computes what the desktop's fixed pipeline computes. Calls that WebGL has
// as they are pass straight through (by their emscripten_gl names, since
// ours take the plain ones).
//
// What is kept as GL 1.1 keeps it and WebGL does not:
// - lighting per vertex, clamped before interpolation, light 0 positional
//   when its w is not 0 (the vector to the light worked out per vertex);
// - the current normal, colour and texture coordinate live between
//   glBegin/glEnd pairs, so geometry drawn later takes what was set last;
// - an incomplete texture (no image, or missing mipmap levels for a mipmap
//   filter) turns texturing off, where WebGL would sample black;
// - quads, quad strips and polygons, drawn as triangles; quads are cut
//   along the diagonals Mesa cuts them along, since texture coordinates
//   and colours are interpolated across each triangle;
// - GL_LUMINANCE and GL_ALPHA textures modulate as GL 1.1 says.
// Materials other than colour material, specular light, fog, other lights
// and texture environments other than GL_MODULATE are not offered: the
// viewer uses none of them.
#include "fixed_gl.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

extern "C" {
void emscripten_glAttachShader(GLuint program, GLuint shader);
void emscripten_glBindAttribLocation(GLuint program, GLuint index, const char *name);
void emscripten_glBindBuffer(GLenum target, GLuint buffer);
void emscripten_glBindTexture(GLenum target, GLuint texture);
void emscripten_glBlendFunc(GLenum source, GLenum destination);
void emscripten_glBufferData(GLenum target, long size, const void *data, GLenum usage);
void emscripten_glClear(GLbitfield mask);
void emscripten_glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void emscripten_glCompileShader(GLuint shader);
GLuint emscripten_glCreateProgram(void);
GLuint emscripten_glCreateShader(GLenum type);
void emscripten_glDisable(GLenum capability);
void emscripten_glDrawArrays(GLenum mode, GLint first, GLsizei count);
void emscripten_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void *offset);
void emscripten_glEnable(GLenum capability);
void emscripten_glEnableVertexAttribArray(GLuint index);
void emscripten_glGenBuffers(GLsizei count, GLuint *buffers);
void emscripten_glGenTextures(GLsizei count, GLuint *textures);
void emscripten_glGetIntegerv(GLenum name, GLint *values);
void emscripten_glGetProgramiv(GLuint program, GLenum name, GLint *value);
void emscripten_glGetShaderiv(GLuint shader, GLenum name, GLint *value);
void emscripten_glGetShaderInfoLog(GLuint shader, GLsizei size, GLsizei *length, char *log);
GLint emscripten_glGetUniformLocation(GLuint program, const char *name);
void emscripten_glLinkProgram(GLuint program);
void emscripten_glPixelStorei(GLenum name, GLint value);
void emscripten_glShaderSource(GLuint shader, GLsizei count, const char *const *sources,
                               const GLint *lengths);
void emscripten_glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                             GLsizei height, GLint border, GLenum format, GLenum type,
                             const void *pixels);
void emscripten_glTexParameteri(GLenum target, GLenum name, GLint value);
void emscripten_glUniform1i(GLint location, GLint value);
void emscripten_glUniform4fv(GLint location, GLsizei count, const GLfloat *value);
void emscripten_glUniformMatrix3fv(GLint location, GLsizei count, GLboolean transpose,
                                   const GLfloat *value);
void emscripten_glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose,
                                   const GLfloat *value);
void emscripten_glUseProgram(GLuint program);
void emscripten_glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                      GLsizei stride, const void *offset);
void emscripten_glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
}

namespace {

const GLenum WEBGL_ARRAY_BUFFER = 0x8892;
const GLenum WEBGL_ELEMENT_ARRAY_BUFFER = 0x8893;
const GLenum WEBGL_STREAM_DRAW = 0x88E0;
const GLenum WEBGL_VERTEX_SHADER = 0x8B31;
const GLenum WEBGL_FRAGMENT_SHADER = 0x8B30;
const GLenum WEBGL_COMPILE_STATUS = 0x8B81;
const GLenum WEBGL_LINK_STATUS = 0x8B82;

// Column-major, as GL keeps them.
struct Matrix {
  GLfloat m[16];
};

const Matrix IDENTITY = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

Matrix multiply(const Matrix &a, const Matrix &b) {
  Matrix product;
  for (int column = 0; column < 4; column++) {
    for (int row = 0; row < 4; row++) {
      GLfloat sum = 0;
      for (int k = 0; k < 4; k++) {
        sum += a.m[k * 4 + row] * b.m[column * 4 + k];
      }
      product.m[column * 4 + row] = sum;
    }
  }
  return product;
}

void transformPoint(const Matrix &matrix, const GLfloat in[4], GLfloat out[4]) {
  for (int row = 0; row < 4; row++) {
    out[row] = matrix.m[row] * in[0] + matrix.m[4 + row] * in[1] + matrix.m[8 + row] * in[2] +
               matrix.m[12 + row] * in[3];
  }
}

// The inverse transpose of the upper 3 x 3, which carries normals to eye space.
void normalMatrixOf(const Matrix &matrix, GLfloat out[9]) {
  const GLfloat *m = matrix.m;
  GLfloat a = m[0], b = m[4], c = m[8];
  GLfloat d = m[1], e = m[5], f = m[9];
  GLfloat g = m[2], h = m[6], i = m[10];
  GLfloat cofactors[9] = {e * i - f * h,    -(d * i - f * g), d * h - e * g,
                          -(b * i - c * h), a * i - c * g,    -(a * h - b * g),
                          b * f - c * e,    -(a * f - c * d), a * e - b * d};
  GLfloat determinant = a * cofactors[0] + b * cofactors[1] + c * cofactors[2];
  GLfloat scale = determinant != 0 ? 1 / determinant : 0;
  // The transpose of the inverse is the cofactor matrix over the determinant;
  // stored column-major, column j holds cofactors j, j + 3, j + 6 by rows.
  for (int column = 0; column < 3; column++) {
    for (int row = 0; row < 3; row++) {
      out[column * 3 + row] = cofactors[row * 3 + column] * scale;
    }
  }
}

const int MATRIX_STACK_DEPTH = 32; // GL's least for the modelview stack

struct MatrixStack {
  Matrix entries[MATRIX_STACK_DEPTH] = {IDENTITY};
  int top = 0;
  Matrix &current() { return entries[top]; }
};

struct Vertex {
  GLfloat position[4];
  GLfloat normal[3];
  GLfloat color[4];
  GLfloat texCoord[2];
};

enum TextureKind { TEXTURE_NONE = 0, TEXTURE_RGB, TEXTURE_RGBA, TEXTURE_LUMINANCE, TEXTURE_ALPHA };

struct TextureLevel {
  GLsizei width = 0, height = 0;
  GLenum format = 0;
};

// What completeness and the texture environment need to know of a texture.
struct TextureState {
  std::vector<TextureLevel> levels;
  GLint minFilter = GL_NEAREST_MIPMAP_LINEAR;
};

struct Uniforms {
  GLint modelview, projection, normalMatrix, lighting, lightOn, lightPosition, lightDiffuse,
      lightAmbient, sceneAmbient, colorMaterial, materialAmbient, materialDiffuse, materialEmission,
      textureKind, sampler;
};

// The uniforms' values for a drawing, all of four-byte fields (no padding),
// compared whole with what was sent last.
struct UniformValues {
  GLfloat modelview[16], projection[16], normalMatrix[9];
  GLint lighting, lightOn, colorMaterial, textureKind;
  GLfloat lightPosition[4], lightDiffuse[4], lightAmbient[4], sceneAmbient[4];
  GLfloat materialAmbient[4], materialDiffuse[4], materialEmission[4];
};

struct FixedState {
  MatrixStack modelview, projection;
  GLenum matrixMode = GL_MODELVIEW;

  GLfloat color[4] = {1, 1, 1, 1};
  GLfloat normal[3] = {0, 0, 1};
  GLfloat texCoord[2] = {0, 0};

  int lighting = 0, lightOn = 0, colorMaterial = 0, texturing = 0;
  GLenum colorMaterialFace = GL_FRONT_AND_BACK, colorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
  GLfloat lightPosition[4] = {0, 0, 1, 0}; // in eye coordinates, as given then transformed
  GLfloat lightDiffuse[4] = {1, 1, 1, 1};
  GLfloat lightAmbient[4] = {0, 0, 0, 1};
  GLfloat sceneAmbient[4] = {0.2f, 0.2f, 0.2f, 1};
  GLfloat materialAmbient[4] = {0.2f, 0.2f, 0.2f, 1};
  GLfloat materialDiffuse[4] = {0.8f, 0.8f, 0.8f, 1};
  GLfloat materialEmission[4] = {0, 0, 0, 1};

  std::map<GLuint, TextureState> textures;
  GLuint boundTexture = 0;

  GLenum primitive = 0;
  int insideBegin = 0;
  std::vector<Vertex> vertices; // as given between glBegin and glEnd
  std::vector<GLuint> corners;  // of the triangles drawn of them, when indexed

  GLuint program = 0, vertexShader = 0, fragmentShader = 0, buffer = 0, cornerBuffer = 0;
  int programReady = 0; // checked, in use, its uniforms found
  Uniforms uniforms = {};
  UniformValues sent = {}; // what the program's uniforms hold
  int sentAny = 0;
};

FixedState gl;

const char VERTEX_SHADER[] = R"(
attribute vec4 position;
attribute vec3 normal;
attribute vec4 color;
attribute vec2 texCoord;
uniform mat4 modelview;
uniform mat4 projection;
uniform mat3 normalMatrix;
uniform bool lighting;
uniform bool lightOn;
uniform vec4 lightPosition;
uniform vec4 lightDiffuse;
uniform vec4 lightAmbient;
uniform vec4 sceneAmbient;
uniform bool colorMaterial;
uniform vec4 materialAmbient;
uniform vec4 materialDiffuse;
uniform vec4 materialEmission;
varying vec4 frontColor;
varying vec2 textureCoordinate;
void main() {
  vec4 eye = modelview * position;
  gl_Position = projection * eye;
  textureCoordinate = texCoord;
  if (!lighting) {
    frontColor = color;
    return;
  }
  vec4 ambient = colorMaterial ? color : materialAmbient;
  vec4 diffuse = colorMaterial ? color : materialDiffuse;
  vec3 lit = materialEmission.rgb + sceneAmbient.rgb * ambient.rgb;
  if (lightOn) {
    vec3 toLight = lightPosition.w != 0.0
        ? lightPosition.xyz / lightPosition.w - eye.xyz / eye.w
        : lightPosition.xyz;
    float facing = max(dot(normalMatrix * normal, normalize(toLight)), 0.0);
    lit += lightAmbient.rgb * ambient.rgb + facing * lightDiffuse.rgb * diffuse.rgb;
  }
  frontColor = vec4(clamp(lit, 0.0, 1.0), clamp(diffuse.a, 0.0, 1.0));
}
)";

const char FRAGMENT_SHADER[] = R"(
precision highp float;
uniform int textureKind;
uniform sampler2D sampler;
varying vec4 frontColor;
varying vec2 textureCoordinate;
void main() {
  vec4 texel = texture2D(sampler, textureCoordinate);
  vec4 color = frontColor;
  if (textureKind == 1) {
    color.rgb *= texel.rgb;
  } else if (textureKind == 2) {
    color *= texel;
  } else if (textureKind == 3) {
    color.rgb *= texel.r;
  } else if (textureKind == 4) {
    color.a *= texel.a;
  }
  gl_FragColor = color;
}
)";

GLuint compileShader(GLenum type, const char *source) {
  GLuint shader = emscripten_glCreateShader(type);
  emscripten_glShaderSource(shader, 1, &source, nullptr);
  emscripten_glCompileShader(shader);
  return shader;
}

void reportCompileFailure(GLuint shader) {
  GLint compiled = 0;
  emscripten_glGetShaderiv(shader, WEBGL_COMPILE_STATUS, &compiled);
  if (!compiled) {
    char log[512] = "";
    emscripten_glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    fprintf(stderr, "The GL layer's shader did not compile: %s\n", log);
  }
}

enum Attribute { ATTRIBUTE_POSITION, ATTRIBUTE_NORMAL, ATTRIBUTE_COLOR, ATTRIBUTE_TEXCOORD };

// Compiling and linking go on in the browser's GPU process; asking how they
// went waits for them, so that waits for the first drawing.
void compileProgram() {
  if (gl.program != 0) {
    return;
  }
  gl.program = emscripten_glCreateProgram();
  gl.vertexShader = compileShader(WEBGL_VERTEX_SHADER, VERTEX_SHADER);
  gl.fragmentShader = compileShader(WEBGL_FRAGMENT_SHADER, FRAGMENT_SHADER);
  emscripten_glAttachShader(gl.program, gl.vertexShader);
  emscripten_glAttachShader(gl.program, gl.fragmentShader);
  emscripten_glBindAttribLocation(gl.program, ATTRIBUTE_POSITION, "position");
  emscripten_glBindAttribLocation(gl.program, ATTRIBUTE_NORMAL, "normal");
  emscripten_glBindAttribLocation(gl.program, ATTRIBUTE_COLOR, "color");
  emscripten_glBindAttribLocation(gl.program, ATTRIBUTE_TEXCOORD, "texCoord");
  emscripten_glLinkProgram(gl.program);
}

// At the first drawing: the program checked, in use, its uniforms found.
void prepareProgram() {
  if (gl.programReady) {
    return;
  }
  gl.programReady = 1;
  compileProgram();
  GLint linked = 0;
  emscripten_glGetProgramiv(gl.program, WEBGL_LINK_STATUS, &linked);
  if (!linked) {
    reportCompileFailure(gl.vertexShader);
    reportCompileFailure(gl.fragmentShader);
    fprintf(stderr, "The GL layer's shaders did not link\n");
  }
  emscripten_glUseProgram(gl.program);
  Uniforms &u = gl.uniforms;
  auto locate = [](const char *name) { return emscripten_glGetUniformLocation(gl.program, name); };
  u.modelview = locate("modelview");
  u.projection = locate("projection");
  u.normalMatrix = locate("normalMatrix");
  u.lighting = locate("lighting");
  u.lightOn = locate("lightOn");
  u.lightPosition = locate("lightPosition");
  u.lightDiffuse = locate("lightDiffuse");
  u.lightAmbient = locate("lightAmbient");
  u.sceneAmbient = locate("sceneAmbient");
  u.colorMaterial = locate("colorMaterial");
  u.materialAmbient = locate("materialAmbient");
  u.materialDiffuse = locate("materialDiffuse");
  u.materialEmission = locate("materialEmission");
  u.textureKind = locate("textureKind");
  u.sampler = locate("sampler");
  emscripten_glUniform1i(u.sampler, 0);

  emscripten_glGenBuffers(1, &gl.buffer);
  emscripten_glBindBuffer(WEBGL_ARRAY_BUFFER, gl.buffer);
  emscripten_glGenBuffers(1, &gl.cornerBuffer);
  emscripten_glBindBuffer(WEBGL_ELEMENT_ARRAY_BUFFER, gl.cornerBuffer);
  const GLsizei stride = sizeof(Vertex);
  emscripten_glVertexAttribPointer(ATTRIBUTE_POSITION, 4, GL_FLOAT, GL_FALSE, stride,
                                   reinterpret_cast<void *>(offsetof(Vertex, position)));
  emscripten_glVertexAttribPointer(ATTRIBUTE_NORMAL, 3, GL_FLOAT, GL_FALSE, stride,
                                   reinterpret_cast<void *>(offsetof(Vertex, normal)));
  emscripten_glVertexAttribPointer(ATTRIBUTE_COLOR, 4, GL_FLOAT, GL_FALSE, stride,
                                   reinterpret_cast<void *>(offsetof(Vertex, color)));
  emscripten_glVertexAttribPointer(ATTRIBUTE_TEXCOORD, 2, GL_FLOAT, GL_FALSE, stride,
                                   reinterpret_cast<void *>(offsetof(Vertex, texCoord)));
  for (GLuint attribute = ATTRIBUTE_POSITION; attribute <= ATTRIBUTE_TEXCOORD; attribute++) {
    emscripten_glEnableVertexAttribArray(attribute);
  }
}

int usesMipmaps(GLint filter) {
  return filter != GL_NEAREST && filter != GL_LINEAR;
}

// GL 1.1's completeness: a level 0, and with a mipmap filter every level
// down to 1 x 1, each half the one before and of the same format.
int isComplete(const TextureState &texture) {
  if (texture.levels.empty() || texture.levels[0].width == 0 || texture.levels[0].height == 0) {
    return 0;
  }
  if (!usesMipmaps(texture.minFilter)) {
    return 1;
  }
  GLsizei width = texture.levels[0].width, height = texture.levels[0].height;
  for (size_t level = 1;; level++) {
    if (width == 1 && height == 1) {
      return 1;
    }
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    if (level >= texture.levels.size()) {
      return 0;
    }
    const TextureLevel &got = texture.levels[level];
    if (got.width != width || got.height != height || got.format != texture.levels[0].format) {
      return 0;
    }
  }
}

TextureKind kindOf(GLenum format) {
  switch (format) {
  case GL_RGB:
    return TEXTURE_RGB;
  case GL_RGBA:
    return TEXTURE_RGBA;
  case GL_LUMINANCE:
    return TEXTURE_LUMINANCE;
  case GL_ALPHA:
    return TEXTURE_ALPHA;
  default:
    return TEXTURE_NONE;
  }
}

TextureKind boundTextureKind() {
  if (!gl.texturing) {
    return TEXTURE_NONE;
  }
  auto found = gl.textures.find(gl.boundTexture);
  if (found == gl.textures.end() || !isComplete(found->second)) {
    return TEXTURE_NONE;
  }
  return kindOf(found->second.levels[0].format);
}

// Front faces are the only lit ones (no two-sided lighting), so colour
// material follows the colour whenever it covers the front.
int colorMaterialFollowsColor() {
  return gl.colorMaterial && gl.colorMaterialFace != GL_BACK &&
         gl.colorMaterialMode == GL_AMBIENT_AND_DIFFUSE;
}

// The uniforms for the state of the moment, sent only when they differ from
// what the program holds: the strips of one sphere share them all.
void setUniforms() {
  UniformValues values;
  memcpy(values.modelview, gl.modelview.current().m, sizeof values.modelview);
  memcpy(values.projection, gl.projection.current().m, sizeof values.projection);
  normalMatrixOf(gl.modelview.current(), values.normalMatrix);
  values.lighting = gl.lighting;
  values.lightOn = gl.lightOn;
  values.colorMaterial = colorMaterialFollowsColor();
  values.textureKind = boundTextureKind();
  memcpy(values.lightPosition, gl.lightPosition, sizeof values.lightPosition);
  memcpy(values.lightDiffuse, gl.lightDiffuse, sizeof values.lightDiffuse);
  memcpy(values.lightAmbient, gl.lightAmbient, sizeof values.lightAmbient);
  memcpy(values.sceneAmbient, gl.sceneAmbient, sizeof values.sceneAmbient);
  memcpy(values.materialAmbient, gl.materialAmbient, sizeof values.materialAmbient);
  memcpy(values.materialDiffuse, gl.materialDiffuse, sizeof values.materialDiffuse);
  memcpy(values.materialEmission, gl.materialEmission, sizeof values.materialEmission);
  if (gl.sentAny && memcmp(&values, &gl.sent, sizeof values) == 0) {
    return;
  }
  gl.sent = values;
  gl.sentAny = 1;
  const Uniforms &u = gl.uniforms;
  emscripten_glUniformMatrix4fv(u.modelview, 1, GL_FALSE, values.modelview);
  emscripten_glUniformMatrix4fv(u.projection, 1, GL_FALSE, values.projection);
  emscripten_glUniformMatrix3fv(u.normalMatrix, 1, GL_FALSE, values.normalMatrix);
  emscripten_glUniform1i(u.lighting, values.lighting);
  emscripten_glUniform1i(u.lightOn, values.lightOn);
  emscripten_glUniform1i(u.colorMaterial, values.colorMaterial);
  emscripten_glUniform1i(u.textureKind, values.textureKind);
  emscripten_glUniform4fv(u.lightPosition, 1, values.lightPosition);
  emscripten_glUniform4fv(u.lightDiffuse, 1, values.lightDiffuse);
  emscripten_glUniform4fv(u.lightAmbient, 1, values.lightAmbient);
  emscripten_glUniform4fv(u.sceneAmbient, 1, values.sceneAmbient);
  emscripten_glUniform4fv(u.materialAmbient, 1, values.materialAmbient);
  emscripten_glUniform4fv(u.materialDiffuse, 1, values.materialDiffuse);
  emscripten_glUniform4fv(u.materialEmission, 1, values.materialEmission);
}

// How WebGL draws a primitive's vertices: in their order in its own mode,
// or (quads) as triangles whose corners index the vertices.
struct Drawing {
  GLenum mode;
  int indexed;
};

Drawing triangulate(GLenum primitive, size_t count, std::vector<GLuint> &corners) {
  corners.clear();
  switch (primitive) {
  case GL_QUADS: // each quad cut along the diagonal from its second corner to its last
    for (GLuint i = 0; i + 3 < count; i += 4) {
      corners.insert(corners.end(), {i, i + 1, i + 3, i + 1, i + 2, i + 3});
    }
    return {GL_TRIANGLES, 1};
  case GL_QUAD_STRIP: // quad i is vertices 2i, 2i + 1, 2i + 3, 2i + 2, cut from 2i to 2i + 3
    for (GLuint i = 0; i + 3 < count; i += 2) {
      corners.insert(corners.end(), {i + 2, i, i + 3, i, i + 1, i + 3});
    }
    return {GL_TRIANGLES, 1};
  case GL_POLYGON:
    return {GL_TRIANGLE_FAN, 0};
  default:
    return {primitive, 0};
  }
}

} // namespace

void startFixedFunctionPipeline() {
  compileProgram();
}

extern "C" {

void glMatrixMode(GLenum mode) {
  if (mode == GL_MODELVIEW || mode == GL_PROJECTION) {
    gl.matrixMode = mode;
  }
}

static MatrixStack &currentStack() {
  return gl.matrixMode == GL_PROJECTION ? gl.projection : gl.modelview;
}

void glLoadIdentity(void) {
  currentStack().current() = IDENTITY;
}

void glPushMatrix(void) {
  MatrixStack &stack = currentStack();
  if (stack.top + 1 < MATRIX_STACK_DEPTH) {
    stack.entries[stack.top + 1] = stack.entries[stack.top];
    stack.top++;
  }
}

void glPopMatrix(void) {
  MatrixStack &stack = currentStack();
  if (stack.top > 0) {
    stack.top--;
  }
}

static void multiplyCurrent(const Matrix &by) {
  Matrix &current = currentStack().current();
  current = multiply(current, by);
}

void glMultMatrixd(const GLdouble *values) {
  Matrix by;
  for (int i = 0; i < 16; i++) {
    by.m[i] = GLfloat(values[i]);
  }
  multiplyCurrent(by);
}

void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  Matrix by = IDENTITY;
  by.m[12] = x;
  by.m[13] = y;
  by.m[14] = z;
  multiplyCurrent(by);
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  GLfloat length = std::sqrt(x * x + y * y + z * z);
  if (length == 0) {
    return;
  }
  x /= length;
  y /= length;
  z /= length;
  GLfloat radians = angle * GLfloat(M_PI / 180);
  GLfloat c = std::cos(radians), s = std::sin(radians), t = 1 - c;
  Matrix by = {{t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0, //
                t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0, //
                t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0, //
                0, 0, 0, 1}};
  multiplyCurrent(by);
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  emscripten_glViewport(x, y, width, height);
}

void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
  emscripten_glClearColor(red, green, blue, alpha);
}

void glClear(GLbitfield mask) {
  emscripten_glClear(mask);
}

void glBlendFunc(GLenum source, GLenum destination) {
  emscripten_glBlendFunc(source, destination);
}

// Colour material copies the colour into the material as it changes, so the
// material keeps the last colour once it is turned off.
static void followColor() {
  if (colorMaterialFollowsColor()) {
    memcpy(gl.materialAmbient, gl.color, sizeof gl.color);
    memcpy(gl.materialDiffuse, gl.color, sizeof gl.color);
  }
}

static void setCapability(GLenum capability, int on) {
  switch (capability) {
  case GL_LIGHTING:
    gl.lighting = on;
    break;
  case GL_LIGHT0:
    gl.lightOn = on;
    break;
  case GL_COLOR_MATERIAL: // the material takes the colour at once
    gl.colorMaterial = on;
    followColor();
    break;
  case GL_TEXTURE_2D:
    gl.texturing = on;
    break;
  default:
    if (on) {
      emscripten_glEnable(capability);
    } else {
      emscripten_glDisable(capability);
    }
  }
}

void glEnable(GLenum capability) {
  setCapability(capability, 1);
}

void glDisable(GLenum capability) {
  setCapability(capability, 0);
}

void glColorMaterial(GLenum face, GLenum mode) {
  gl.colorMaterialFace = face;
  gl.colorMaterialMode = mode;
  followColor();
}

void glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  const GLfloat color[4] = {red, green, blue, alpha};
  memcpy(gl.color, color, sizeof color);
  followColor();
}

void glLightModelfv(GLenum name, const GLfloat *values) {
  if (name == GL_LIGHT_MODEL_AMBIENT) {
    memcpy(gl.sceneAmbient, values, sizeof gl.sceneAmbient);
  }
}

void glLightfv(GLenum light, GLenum name, const GLfloat *values) {
  if (light != GL_LIGHT0) {
    return;
  }
  switch (name) {
  case GL_POSITION: // kept in eye coordinates, through the modelview matrix of the moment
    transformPoint(gl.modelview.current(), values, gl.lightPosition);
    break;
  case GL_DIFFUSE:
    memcpy(gl.lightDiffuse, values, sizeof gl.lightDiffuse);
    break;
  case GL_AMBIENT:
    memcpy(gl.lightAmbient, values, sizeof gl.lightAmbient);
    break;
  default:
    break;
  }
}

void glNormal3f(GLfloat x, GLfloat y, GLfloat z) {
  gl.normal[0] = x;
  gl.normal[1] = y;
  gl.normal[2] = z;
}

void glTexCoord2f(GLfloat s, GLfloat t) {
  gl.texCoord[0] = s;
  gl.texCoord[1] = t;
}

void glBegin(GLenum mode) {
  gl.primitive = mode;
  gl.insideBegin = 1;
  gl.vertices.clear();
}

void glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
  if (!gl.insideBegin) {
    return;
  }
  Vertex vertex = {{x, y, z, 1}, {}, {}, {}};
  memcpy(vertex.normal, gl.normal, sizeof gl.normal);
  memcpy(vertex.color, gl.color, sizeof gl.color);
  memcpy(vertex.texCoord, gl.texCoord, sizeof gl.texCoord);
  gl.vertices.push_back(vertex);
}

void glEnd(void) {
  gl.insideBegin = 0;
  Drawing drawing = triangulate(gl.primitive, gl.vertices.size(), gl.corners);
  if (gl.vertices.empty() || (drawing.indexed && gl.corners.empty())) {
    return;
  }
  prepareProgram();
  setUniforms();
  emscripten_glBufferData(WEBGL_ARRAY_BUFFER, long(gl.vertices.size() * sizeof(Vertex)),
                          gl.vertices.data(), WEBGL_STREAM_DRAW);
  if (drawing.indexed) {
    emscripten_glBufferData(WEBGL_ELEMENT_ARRAY_BUFFER, long(gl.corners.size() * sizeof(GLuint)),
                            gl.corners.data(), WEBGL_STREAM_DRAW);
    emscripten_glDrawElements(drawing.mode, GLsizei(gl.corners.size()), GL_UNSIGNED_INT, nullptr);
  } else {
    emscripten_glDrawArrays(drawing.mode, 0, GLsizei(gl.vertices.size()));
  }
}

void glGenTextures(GLsizei count, GLuint *textures) {
  emscripten_glGenTextures(count, textures);
}

void glBindTexture(GLenum target, GLuint texture) {
  if (target == GL_TEXTURE_2D) {
    gl.boundTexture = texture;
  }
  emscripten_glBindTexture(target, texture);
}

void glTexParameteri(GLenum target, GLenum name, GLint value) {
  if (target == GL_TEXTURE_2D && name == GL_TEXTURE_MIN_FILTER) {
    gl.textures[gl.boundTexture].minFilter = value;
  }
  emscripten_glTexParameteri(target, name, value);
}

void glTexEnvf(GLenum, GLenum, GLfloat) {} // GL_MODULATE is the only environment

void glPixelStorei(GLenum name, GLint value) {
  emscripten_glPixelStorei(name, value);
}

// The old component counts name the formats they stand for; WebGL 2 takes
// these unsized formats only when the internal format equals the format.
static GLenum baseFormatOf(GLint internalFormat) {
  switch (internalFormat) {
  case 1:
    return GL_LUMINANCE;
  case 3:
    return GL_RGB;
  case 4:
    return GL_RGBA;
  default:
    return GLenum(internalFormat);
  }
}

// Whether WebGL takes the image, worked out here: asking it (glGetError)
// would wait for the GPU at every level.
static int acceptsImage(GLint level, GLsizei width, GLsizei height, GLint border, GLenum base,
                        GLenum format, GLenum type) {
  static GLint largest = 0;
  if (largest == 0) {
    emscripten_glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  }
  int fits = level >= 0 && level < 31 && width >= 0 && height >= 0 && width <= (largest >> level) &&
             height <= (largest >> level);
  return fits && border == 0 && base == format && kindOf(format) != TEXTURE_NONE &&
         type == GL_UNSIGNED_BYTE;
}

void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const GLvoid *pixels) {
  GLenum base = baseFormatOf(internalFormat);
  emscripten_glTexImage2D(target, level, GLint(base), width, height, border, format, type, pixels);
  if (target != GL_TEXTURE_2D || !acceptsImage(level, width, height, border, base, format, type)) {
    return;
  }
  std::vector<TextureLevel> &levels = gl.textures[gl.boundTexture].levels;
  if (levels.size() <= size_t(level)) {
    levels.resize(size_t(level) + 1);
  }
  levels[size_t(level)] = {width, height, base};
}

void glGetIntegerv(GLenum name, GLint *values) {
  emscripten_glGetIntegerv(name, values);
}

const GLubyte *glGetString(GLenum name) {
  const char *text = "";
  switch (name) {
  case GL_VENDOR:
    text = "globeview";
    break;
  case GL_RENDERER:
    text = "globeview fixed-function layer over WebGL 2";
    break;
  case GL_VERSION:
    text = "1.1";
    break;
  default: // GL_EXTENSIONS: none
    break;
  }
  return reinterpret_cast<const GLubyte *>(text);
}

} // extern "C"
