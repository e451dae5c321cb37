// The GL layer's backend over a WebGL 2 context the page makes on its
// canvas: one program whose shaders compute what the desktop's fixed
// pipeline computes (lighting per vertex, clamped before interpolation,
// light 0 positional when its w is not 0; textures modulating as
// GL_MODULATE does), one stream buffer of vertices and one of corners.
// WebGL keeps its state between calls, so each call changes only what
// differs from what it holds.
#include <GL/gl.h>
#include <cstdio>
#include <cstring>
#include <emscripten/html5.h>
#include <string>

#include "fixed_gl_backend.h"

#define API_NAME "WebGL 2"
const char BACKEND_API_NAME[] = API_NAME;

// Opaque as a desktop window, and with no buffers the layer does not use (it
// has no depth test); the drawing buffer is kept only when asked, so that a
// picture taken of the canvas shows the last frame.
const char BACKEND_PAGE_SCRIPT[] = R"js(const DRAWING_CONTEXT = {
  name: ')js" API_NAME R"js(',
  make: (canvas, { keepFrame = false } = {}) => canvas.getContext('webgl2', {
    alpha: false, depth: false, stencil: false, antialias: false, preserveDrawingBuffer: keepFrame,
  }),
  handOver: (context) => ({ preinitializedWebGLContext: context }),
  release: (canvas) => canvas.getContext('webgl2')?.getExtension('WEBGL_lose_context')?.loseContext(),
};
)js";

// WebGL under the names emscripten gives it (ours take the plain GL names).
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

struct UniformRow {
  const char *name;
  UniformType type;
};

#define FIXED_GL_UNIFORM_ROW(uniform, name, type) {name, type},
const UniformRow UNIFORM_ROWS[UNIFORM_COUNT] = {FIXED_GL_UNIFORMS(FIXED_GL_UNIFORM_ROW)};

#define FIXED_GL_NAME_OF(name) #name,
const char *const TEXTURE_KIND_NAMES[TEXTURE_KIND_COUNT] = {
    FIXED_GL_TEXTURE_KINDS(FIXED_GL_NAME_OF)};

const char *glslTypeOf(UniformType type) {
  switch (type) {
  case UNIFORM_BOOL:
    return "bool";
  case UNIFORM_INT:
    return "int";
  case UNIFORM_VEC4:
    return "vec4";
  case UNIFORM_MAT3:
    return "mat3";
  default:
    return "mat4";
  }
}

const char VERTEX_SHADER[] = R"(
attribute vec4 position;
attribute vec3 normal;
attribute vec4 color;
attribute vec2 texCoord;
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
uniform sampler2D sampler;
varying vec4 frontColor;
varying vec2 textureCoordinate;
void main() {
  vec4 texel = texture2D(sampler, textureCoordinate);
  vec4 color = frontColor;
  if (textureKind == TEXTURE_RGB) {
    color.rgb *= texel.rgb;
  } else if (textureKind == TEXTURE_RGBA) {
    color *= texel;
  } else if (textureKind == TEXTURE_LUMINANCE) {
    color.rgb *= texel.r;
  } else if (textureKind == TEXTURE_ALPHA) {
    color.a *= texel.a;
  }
  gl_FragColor = color;
}
)";

// What both shaders begin with: the texture kinds and the uniforms, from
// their C++ definitions. A uniform both declare must agree in precision.
std::string sharedDeclarations() {
  std::string text = "precision highp float;\nprecision highp int;\n";
  for (int kind = 0; kind < TEXTURE_KIND_COUNT; kind++) {
    text +=
        "const int " + std::string(TEXTURE_KIND_NAMES[kind]) + " = " + std::to_string(kind) + ";\n";
  }
  for (const UniformRow &row : UNIFORM_ROWS) {
    text += "uniform " + std::string(glslTypeOf(row.type)) + " " + row.name + ";\n";
  }
  return text;
}

enum Attribute { ATTRIBUTE_POSITION, ATTRIBUTE_NORMAL, ATTRIBUTE_COLOR, ATTRIBUTE_TEXCOORD };

// What WebGL holds, as far as this backend changed it.
struct WebGlBackend {
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
  GLuint program = 0, vertexShader = 0, fragmentShader = 0, buffer = 0, cornerBuffer = 0;
  int programReady = 0; // checked, in use, its uniforms found
  GLint locations[UNIFORM_COUNT] = {};
  UniformValues sent = {}; // what the program's uniforms hold
  int sentAny = 0;
  DrawState drawState = {0, 0, GL_ONE, GL_ZERO, 0}; // WebGL's initial state
  GLint unpackAlignment = 4;
  GLint largestTexture = 0;
};

WebGlBackend webgl;

GLuint compileShader(GLenum type, const char *body) {
  std::string source = sharedDeclarations() + body;
  const char *text = source.c_str();
  GLuint shader = emscripten_glCreateShader(type);
  emscripten_glShaderSource(shader, 1, &text, nullptr);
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

// Compiling and linking go on in the browser's GPU process; asking how they
// went waits for them, so that waits for the first drawing.
void compileProgram() {
  if (webgl.program != 0) {
    return;
  }
  webgl.program = emscripten_glCreateProgram();
  webgl.vertexShader = compileShader(WEBGL_VERTEX_SHADER, VERTEX_SHADER);
  webgl.fragmentShader = compileShader(WEBGL_FRAGMENT_SHADER, FRAGMENT_SHADER);
  emscripten_glAttachShader(webgl.program, webgl.vertexShader);
  emscripten_glAttachShader(webgl.program, webgl.fragmentShader);
  emscripten_glBindAttribLocation(webgl.program, ATTRIBUTE_POSITION, "position");
  emscripten_glBindAttribLocation(webgl.program, ATTRIBUTE_NORMAL, "normal");
  emscripten_glBindAttribLocation(webgl.program, ATTRIBUTE_COLOR, "color");
  emscripten_glBindAttribLocation(webgl.program, ATTRIBUTE_TEXCOORD, "texCoord");
  emscripten_glLinkProgram(webgl.program);
}

void describeVertices() {
  emscripten_glGenBuffers(1, &webgl.buffer);
  emscripten_glBindBuffer(WEBGL_ARRAY_BUFFER, webgl.buffer);
  emscripten_glGenBuffers(1, &webgl.cornerBuffer);
  emscripten_glBindBuffer(WEBGL_ELEMENT_ARRAY_BUFFER, webgl.cornerBuffer);
  const GLsizei stride = sizeof(FixedVertex);
  emscripten_glVertexAttribPointer(ATTRIBUTE_POSITION, 4, GL_FLOAT, GL_FALSE, stride,
                                   reinterpret_cast<void *>(offsetof(FixedVertex, position)));
  emscripten_glVertexAttribPointer(ATTRIBUTE_NORMAL, 3, GL_FLOAT, GL_FALSE, stride,
                                   reinterpret_cast<void *>(offsetof(FixedVertex, normal)));
  emscripten_glVertexAttribPointer(ATTRIBUTE_COLOR, 4, GL_FLOAT, GL_FALSE, stride,
                                   reinterpret_cast<void *>(offsetof(FixedVertex, color)));
  emscripten_glVertexAttribPointer(ATTRIBUTE_TEXCOORD, 2, GL_FLOAT, GL_FALSE, stride,
                                   reinterpret_cast<void *>(offsetof(FixedVertex, texCoord)));
  for (GLuint attribute = ATTRIBUTE_POSITION; attribute <= ATTRIBUTE_TEXCOORD; attribute++) {
    emscripten_glEnableVertexAttribArray(attribute);
  }
}

// At the first drawing: the program checked, in use, its uniforms found.
void prepareProgram() {
  if (webgl.programReady) {
    return;
  }
  webgl.programReady = 1;
  compileProgram();
  GLint linked = 0;
  emscripten_glGetProgramiv(webgl.program, WEBGL_LINK_STATUS, &linked);
  if (!linked) {
    reportCompileFailure(webgl.vertexShader);
    reportCompileFailure(webgl.fragmentShader);
    fprintf(stderr, "The GL layer's shaders did not link\n");
  }
  emscripten_glUseProgram(webgl.program);
  for (int uniform = 0; uniform < UNIFORM_COUNT; uniform++) {
    webgl.locations[uniform] =
        emscripten_glGetUniformLocation(webgl.program, UNIFORM_ROWS[uniform].name);
  }
  emscripten_glUniform1i(emscripten_glGetUniformLocation(webgl.program, "sampler"), 0);
  describeVertices();
}

void sendUniform(GLint location, UniformType type, const GLfloat *value) {
  switch (type) {
  case UNIFORM_BOOL:
  case UNIFORM_INT:
    emscripten_glUniform1i(location, GLint(value[0]));
    break;
  case UNIFORM_VEC4:
    emscripten_glUniform4fv(location, 1, value);
    break;
  case UNIFORM_MAT3:
    emscripten_glUniformMatrix3fv(location, 1, GL_FALSE, value);
    break;
  case UNIFORM_MAT4:
    emscripten_glUniformMatrix4fv(location, 1, GL_FALSE, value);
    break;
  }
}

void bindTexture(GLuint texture) {
  if (webgl.drawState.texture != texture) {
    webgl.drawState.texture = texture;
    emscripten_glBindTexture(GL_TEXTURE_2D, texture);
  }
}

void setCapability(GLenum capability, int on) {
  if (on) {
    emscripten_glEnable(capability);
  } else {
    emscripten_glDisable(capability);
  }
}

void applyDrawState(const DrawState &state) {
  bindTexture(state.texture);
  DrawState &held = webgl.drawState;
  if (held.blending != state.blending) {
    setCapability(GL_BLEND, state.blending);
  }
  if (held.blendSource != state.blendSource || held.blendDestination != state.blendDestination) {
    emscripten_glBlendFunc(state.blendSource, state.blendDestination);
  }
  if (held.culling != state.culling) {
    setCapability(GL_CULL_FACE, state.culling);
  }
  held = state;
}

} // namespace

// The canvas's context is the page's (Module.preinitializedWebGLContext,
// which the module is linked to take), so this finds it rather than makes
// one.
int backendStartContext(const char *canvas) {
  EmscriptenWebGLContextAttributes attributes;
  emscripten_webgl_init_context_attributes(&attributes);
  attributes.majorVersion = 2;
  // The GL layer draws with WebGL 2's core alone; asking for each extension
  // costs the page's thread a round trip to the GPU process.
  attributes.enableExtensionsByDefault = EM_FALSE;
  webgl.context = emscripten_webgl_create_context(canvas, &attributes);
  if (webgl.context <= 0) {
    return 0;
  }
  emscripten_webgl_make_context_current(webgl.context);
  compileProgram();
  return 1;
}

void backendStopContext() {
  if (webgl.context > 0) {
    emscripten_webgl_destroy_context(webgl.context);
    webgl.context = 0;
  }
}

GLint backendLargestTexture() {
  if (webgl.largestTexture == 0) {
    emscripten_glGetIntegerv(GL_MAX_TEXTURE_SIZE, &webgl.largestTexture);
  }
  return webgl.largestTexture;
}

GLuint backendNewTexture() {
  GLuint texture = 0;
  emscripten_glGenTextures(1, &texture);
  return texture;
}

void backendTextureParameter(GLuint texture, GLenum name, GLint value) {
  bindTexture(texture);
  emscripten_glTexParameteri(GL_TEXTURE_2D, name, value);
}

// WebGL 2 takes these unsized formats only as their own internal format.
void backendUploadTextureLevel(GLuint texture, GLint level, GLenum format, GLsizei width,
                               GLsizei height, GLint rowAlignment, const void *pixels) {
  bindTexture(texture);
  if (webgl.unpackAlignment != rowAlignment) {
    webgl.unpackAlignment = rowAlignment;
    emscripten_glPixelStorei(GL_UNPACK_ALIGNMENT, rowAlignment);
  }
  emscripten_glTexImage2D(GL_TEXTURE_2D, level, GLint(format), width, height, 0, format,
                          GL_UNSIGNED_BYTE, pixels);
}

// Only the uniforms that differ from what the program holds are sent: the
// strips of one sphere share them all.
void backendSetUniforms(const UniformValues &values) {
  prepareProgram();
  for (int uniform = 0; uniform < UNIFORM_COUNT; uniform++) {
    const GLfloat *value = values.of[uniform];
    if (webgl.sentAny && memcmp(value, webgl.sent.of[uniform], sizeof values.of[uniform]) == 0) {
      continue;
    }
    sendUniform(webgl.locations[uniform], UNIFORM_ROWS[uniform].type, value);
  }
  webgl.sent = values;
  webgl.sentAny = 1;
}

void backendDrawTriangles(const DrawState &state, const FixedVertex *vertices, size_t vertexCount,
                          const GLuint *corners, size_t cornerCount) {
  prepareProgram();
  applyDrawState(state);
  emscripten_glBufferData(WEBGL_ARRAY_BUFFER, long(vertexCount * sizeof(FixedVertex)), vertices,
                          WEBGL_STREAM_DRAW);
  emscripten_glBufferData(WEBGL_ELEMENT_ARRAY_BUFFER, long(cornerCount * sizeof(GLuint)), corners,
                          WEBGL_STREAM_DRAW);
  emscripten_glDrawElements(GL_TRIANGLES, GLsizei(cornerCount), GL_UNSIGNED_INT, nullptr);
}

void backendClear(const GLfloat color[4]) {
  emscripten_glClearColor(color[0], color[1], color[2], color[3]);
  emscripten_glClear(GL_COLOR_BUFFER_BIT);
}

void backendViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  emscripten_glViewport(x, y, width, height);
}
