// The GL 1.1 calls the viewer and our GLU make, as GL 1.1's state and
// rules over a small backend (fixed_gl_backend.h): matrices, immediate-mode
// geometry, one light with the light model's ambient, colour material, and
// textures modulating the lit colour. Nothing here calls the API beneath,
// so the native suite runs it beside the desktop's GL.
//
// What is kept as GL 1.1 keeps it and the APIs beneath do not:
// - the current normal, colour and texture coordinate live between
//   glBegin/glEnd pairs, so geometry drawn later takes what was set last;
// - colour material copies the colour into the front material as it
//   changes, and at once when it is switched on or pointed at the front;
// - an incomplete texture (no image, or missing mipmap levels for a mipmap
//   filter) turns texturing off, where WebGL would sample black;
// - every primitive is drawn as indexed triangles of its own winding;
//   quads are cut along the diagonals Mesa cuts them along, since texture
//   coordinates and colours are interpolated across each triangle;
// - GL_LUMINANCE and GL_ALPHA textures modulate as GL 1.1 says.
// Points, lines, materials other than colour material, specular light,
// fog, other lights, depth, texture environments other than GL_MODULATE
// and capabilities other than setCapability's six are not offered: the
// viewer uses none of them.
#include <GL/gl.h>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fixed_gl_backend.h"
#include "fixed_gl_matrix.h"

namespace {

const int MATRIX_STACK_DEPTH = 32; // GL's least for the modelview stack

struct MatrixStack {
  Matrix entries[MATRIX_STACK_DEPTH] = {IDENTITY};
  int top = 0;
  Matrix &current() { return entries[top]; }
};

struct TextureLevel {
  GLsizei width = 0, height = 0;
  GLenum format = 0;
};

// What completeness and the texture environment need to know of a texture.
struct TextureState {
  std::vector<TextureLevel> levels;
  GLint minFilter = GL_NEAREST_MIPMAP_LINEAR;
};

// GL's state as the calls leave it; the backend is handed what a drawing needs.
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
  GLfloat clearColor[4] = {0, 0, 0, 0};
  GLint viewport[4] = {0, 0, 0, 0}; // as last set, for GLUT's scaling to the drawing buffer
  DrawState drawState = {0, 0, GL_ONE, GL_ZERO, 0};

  std::map<GLuint, TextureState> textures;
  GLint unpackAlignment = 4;
  GLint largestTexture = 0; // asked of the backend at the first upload

  GLenum primitive = 0;
  int insideBegin = 0;
  std::vector<FixedVertex> vertices; // as given between glBegin and glEnd
  std::vector<GLuint> corners;       // of the triangles drawn of them
};

FixedState gl;

MatrixStack &currentStack() {
  return gl.matrixMode == GL_PROJECTION ? gl.projection : gl.modelview;
}

void multiplyCurrent(const Matrix &by) {
  Matrix &current = currentStack().current();
  current = multiply(current, by);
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
  auto found = gl.textures.find(gl.drawState.texture);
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

// Colour material copies the colour into the material as it changes, so the
// material keeps the last colour once it is turned off.
void followColor() {
  if (colorMaterialFollowsColor()) {
    memcpy(gl.materialAmbient, gl.color, sizeof gl.color);
    memcpy(gl.materialDiffuse, gl.color, sizeof gl.color);
  }
}

void setUniform(UniformValues &values, Uniform uniform, const GLfloat *numbers, size_t count) {
  memcpy(values.of[uniform], numbers, count * sizeof(GLfloat));
}

// The uniforms for the state of the moment.
UniformValues uniformValues() {
  UniformValues values = {};
  setUniform(values, UNIFORM_MODELVIEW, gl.modelview.current().m, 16);
  setUniform(values, UNIFORM_PROJECTION, gl.projection.current().m, 16);
  normalMatrixOf(gl.modelview.current(), values.of[UNIFORM_NORMAL_MATRIX]);
  values.of[UNIFORM_LIGHTING][0] = GLfloat(gl.lighting);
  values.of[UNIFORM_LIGHT_ON][0] = GLfloat(gl.lightOn);
  values.of[UNIFORM_COLOR_MATERIAL][0] = GLfloat(colorMaterialFollowsColor());
  values.of[UNIFORM_TEXTURE_KIND][0] = GLfloat(boundTextureKind());
  setUniform(values, UNIFORM_LIGHT_POSITION, gl.lightPosition, 4);
  setUniform(values, UNIFORM_LIGHT_DIFFUSE, gl.lightDiffuse, 4);
  setUniform(values, UNIFORM_LIGHT_AMBIENT, gl.lightAmbient, 4);
  setUniform(values, UNIFORM_SCENE_AMBIENT, gl.sceneAmbient, 4);
  setUniform(values, UNIFORM_MATERIAL_AMBIENT, gl.materialAmbient, 4);
  setUniform(values, UNIFORM_MATERIAL_DIFFUSE, gl.materialDiffuse, 4);
  setUniform(values, UNIFORM_MATERIAL_EMISSION, gl.materialEmission, 4);
  return values;
}

// The triangles of a primitive's count vertices, as corners indexing them,
// each wound as GL winds it.
void triangulate(GLenum primitive, GLuint count, std::vector<GLuint> &corners) {
  corners.clear();
  switch (primitive) {
  case GL_TRIANGLES:
    for (GLuint i = 0; i + 2 < count; i += 3) {
      corners.insert(corners.end(), {i, i + 1, i + 2});
    }
    break;
  case GL_TRIANGLE_STRIP: // every other triangle turned back, so that all keep the first's winding
    for (GLuint i = 0; i + 2 < count; i++) {
      if (i % 2 == 0) {
        corners.insert(corners.end(), {i, i + 1, i + 2});
      } else {
        corners.insert(corners.end(), {i + 1, i, i + 2});
      }
    }
    break;
  case GL_TRIANGLE_FAN:
  case GL_POLYGON:
    for (GLuint i = 1; i + 1 < count; i++) {
      corners.insert(corners.end(), {0, i, i + 1});
    }
    break;
  case GL_QUADS: // each quad cut along the diagonal from its first corner to its third
    for (GLuint i = 0; i + 3 < count; i += 4) {
      corners.insert(corners.end(), {i, i + 1, i + 2, i, i + 2, i + 3});
    }
    break;
  case GL_QUAD_STRIP: // quad i is vertices 2i, 2i + 1, 2i + 3, 2i + 2, cut from 2i to 2i + 3
    for (GLuint i = 0; i + 3 < count; i += 2) {
      corners.insert(corners.end(), {i + 2, i, i + 3, i, i + 1, i + 3});
    }
    break;
  default: // points and lines
    break;
  }
}

void setCapability(GLenum capability, int on) {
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
  case GL_BLEND:
    gl.drawState.blending = on;
    break;
  case GL_CULL_FACE:
    gl.drawState.culling = on;
    break;
  default:
    break;
  }
}

// The old component counts name the formats they stand for.
GLenum baseFormatOf(GLint internalFormat) {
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

// Whether the image is one the backend takes: unsigned bytes of one of the
// four formats, as their own internal format (all WebGL 2 takes unsized),
// no border, within the largest texture at its level.
int acceptsImage(GLint level, GLsizei width, GLsizei height, GLint border, GLenum base,
                 GLenum format, GLenum type) {
  if (gl.largestTexture == 0) {
    gl.largestTexture = backendLargestTexture();
  }
  GLint largest = gl.largestTexture;
  int fits = level >= 0 && level < 31 && width >= 0 && height >= 0 && width <= (largest >> level) &&
             height <= (largest >> level);
  return fits && border == 0 && base == format && kindOf(format) != TEXTURE_NONE &&
         type == GL_UNSIGNED_BYTE;
}

} // namespace

extern "C" {

void glMatrixMode(GLenum mode) {
  if (mode == GL_MODELVIEW || mode == GL_PROJECTION) {
    gl.matrixMode = mode;
  }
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

void glMultMatrixd(const GLdouble *values) {
  Matrix by;
  for (int i = 0; i < 16; i++) {
    by.m[i] = GLfloat(values[i]);
  }
  multiplyCurrent(by);
}

void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  multiplyCurrent(translation(x, y, z));
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  GLfloat length = std::sqrt(x * x + y * y + z * z);
  if (length != 0) {
    multiplyCurrent(rotation(angle, x / length, y / length, z / length));
  }
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  const GLint box[4] = {x, y, width, height};
  memcpy(gl.viewport, box, sizeof box);
  backendViewport(x, y, width, height);
}

void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
  const GLfloat color[4] = {red, green, blue, alpha};
  memcpy(gl.clearColor, color, sizeof color);
}

// There is a colour buffer only.
void glClear(GLbitfield mask) {
  if (mask & GL_COLOR_BUFFER_BIT) {
    backendClear(gl.clearColor);
  }
}

void glBlendFunc(GLenum source, GLenum destination) {
  gl.drawState.blendSource = source;
  gl.drawState.blendDestination = destination;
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
  FixedVertex vertex = {{x, y, z, 1}, {}, {}, {}};
  memcpy(vertex.normal, gl.normal, sizeof gl.normal);
  memcpy(vertex.color, gl.color, sizeof gl.color);
  memcpy(vertex.texCoord, gl.texCoord, sizeof gl.texCoord);
  gl.vertices.push_back(vertex);
}

void glEnd(void) {
  gl.insideBegin = 0;
  triangulate(gl.primitive, GLuint(gl.vertices.size()), gl.corners);
  if (gl.corners.empty()) {
    return;
  }
  backendSetUniforms(uniformValues());
  backendDrawTriangles(gl.drawState, gl.vertices.data(), gl.vertices.size(), gl.corners.data(),
                       gl.corners.size());
}

void glGenTextures(GLsizei count, GLuint *textures) {
  for (GLsizei i = 0; i < count; i++) {
    textures[i] = backendNewTexture();
  }
}

void glBindTexture(GLenum target, GLuint texture) {
  if (target == GL_TEXTURE_2D) {
    gl.drawState.texture = texture;
  }
}

void glTexParameteri(GLenum target, GLenum name, GLint value) {
  if (target != GL_TEXTURE_2D) {
    return;
  }
  if (name == GL_TEXTURE_MIN_FILTER) {
    gl.textures[gl.drawState.texture].minFilter = value;
  }
  backendTextureParameter(gl.drawState.texture, name, value);
}

// Only the minification filter is kept; other names leave values as they are.
void glGetTexParameteriv(GLenum target, GLenum name, GLint *values) {
  if (target == GL_TEXTURE_2D && name == GL_TEXTURE_MIN_FILTER) {
    auto found = gl.textures.find(gl.drawState.texture);
    values[0] = found == gl.textures.end() ? TextureState().minFilter : found->second.minFilter;
  }
}

void glTexEnvf(GLenum, GLenum, GLfloat) {} // GL_MODULATE is the only environment

void glPixelStorei(GLenum name, GLint value) {
  if (name == GL_UNPACK_ALIGNMENT && (value == 1 || value == 2 || value == 4 || value == 8)) {
    gl.unpackAlignment = value;
  }
}

void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const GLvoid *pixels) {
  GLenum base = baseFormatOf(internalFormat);
  if (target != GL_TEXTURE_2D || !acceptsImage(level, width, height, border, base, format, type)) {
    return;
  }
  std::vector<TextureLevel> &levels = gl.textures[gl.drawState.texture].levels;
  if (levels.size() <= size_t(level)) {
    levels.resize(size_t(level) + 1);
  }
  levels[size_t(level)] = {width, height, base};
  backendUploadTextureLevel(gl.drawState.texture, level, format, width, height, gl.unpackAlignment,
                            pixels);
}

// Other names leave values as they are.
void glGetIntegerv(GLenum name, GLint *values) {
  if (name == GL_MAX_TEXTURE_SIZE) {
    values[0] = backendLargestTexture();
  } else if (name == GL_VIEWPORT) {
    memcpy(values, gl.viewport, sizeof gl.viewport);
  }
}

const GLubyte *glGetString(GLenum name) {
  static const std::string renderer =
      std::string("globeview fixed-function layer over ") + BACKEND_API_NAME;
  const char *text = "";
  switch (name) {
  case GL_VENDOR:
    text = "globeview";
    break;
  case GL_RENDERER:
    text = renderer.c_str();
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
