// Our GLU for the browser against the system's GLU, natively and bit for
// bit: this program defines the GL calls both make and records them (the
// system's GLU, linked beside, resolves its GL calls to these), then compares
// the sphere's vertex streams for every tessellation the viewer can ask for
// and the mipmap levels for images of every kind and of many sizes.
#include <gtest/gtest.h>

#include <GL/glu.h>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <tuple>
#include <vector>

#include "glu_mipmaps.h"
#include "glu_projection.h"
#include "glu_sphere.h"
#include "headless_gl.h"

static std::vector<std::string> recorded;

static std::string bitsOf(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  return std::to_string(bits);
}

extern "C" {
void glBegin(GLenum mode) {
  recorded.push_back("begin " + std::to_string(mode));
}
void glEnd() {
  recorded.push_back("end");
}
void glNormal3f(GLfloat x, GLfloat y, GLfloat z) {
  recorded.push_back("normal " + bitsOf(x) + " " + bitsOf(y) + " " + bitsOf(z));
}
void glTexCoord2f(GLfloat s, GLfloat t) {
  recorded.push_back("texture " + bitsOf(s) + " " + bitsOf(t));
}
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
  recorded.push_back("vertex " + bitsOf(x) + " " + bitsOf(y) + " " + bitsOf(z));
}

void glMultMatrixd(const GLdouble *matrix) {
  std::string line = "matrix";
  for (int i = 0; i < 16; i++) {
    uint64_t bits;
    memcpy(&bits, &matrix[i], sizeof bits);
    line += " " + std::to_string(bits);
  }
  recorded.push_back(line);
}

// Each level uploaded (not the desktop GLU's proxy probes), then handed to GL,
// whose answers to those probes the desktop GLU needs.
void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const void *pixels) {
  using Real =
      void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "glTexImage2D"));
  if (target == GL_TEXTURE_2D) {
    int components = format == GL_RGB ? 3 : format == GL_RGBA ? 4 : 1;
    const unsigned char *bytes = static_cast<const unsigned char *>(pixels);
    recorded.push_back("level " + std::to_string(level) + " " + std::to_string(width) + "x" +
                       std::to_string(height) + " " +
                       std::string(bytes, bytes + size_t(width) * height * components));
  }
  if (real != nullptr) {
    real(target, level, internalFormat, width, height, border, format, type, pixels);
  }
}
}

// The viewer's sphere: filled, smooth normals, texture coordinates.
static std::vector<std::string> systemSphere(double radius, int slices, int stacks) {
  recorded.clear();
  GLUquadric *quadric = gluNewQuadric();
  gluQuadricDrawStyle(quadric, GLU_FILL);
  gluQuadricNormals(quadric, GLU_SMOOTH);
  gluQuadricTexture(quadric, GL_TRUE);
  gluSphere(quadric, radius, slices, stacks);
  gluDeleteQuadric(quadric);
  return recorded;
}

static std::vector<std::string> ourSphere(double radius, int slices, int stacks) {
  recorded.clear();
  WebGluQuadric *quadric = webGluNewQuadric();
  webGluQuadricDrawStyle(quadric, GLU_FILL);
  webGluQuadricNormals(quadric, GLU_SMOOTH);
  webGluQuadricTexture(quadric, GL_TRUE);
  webGluSphere(quadric, radius, slices, stacks);
  webGluDeleteQuadric(quadric);
  return recorded;
}

// The viewer's command line gives equal slices and stacks from 1 to 100, or
// any negative number; 40 by default.
TEST(WebGluSphere, MatchesTheSystemGluForEveryTessellationTheViewerAsks) {
  for (int n : {-100, -5, -1, 1, 2, 3, 4, 5, 7, 10, 16, 31, 39, 40, 41, 50, 64, 77, 99, 100}) {
    std::vector<std::string> expected = systemSphere(1.0, n, n);
    EXPECT_EQ(ourSphere(1.0, n, n), expected) << n << " slices and stacks";
    if (n >= 2) {
      EXPECT_EQ(expected.size(), size_t(n) * (2 + 6 * size_t(n + 1))) << "a strip a stack";
    }
  }
  for (int n = 1; n <= 100; n++) {
    ASSERT_EQ(ourSphere(1.0, n, n), systemSphere(1.0, n, n)) << n;
  }
}

TEST(WebGluSphere, MatchesForOtherRadiiAndUnequalTessellations) {
  for (double radius : {0.3, 1.7, 2.5}) {
    for (auto [slices, stacks] : {std::pair{3, 2}, {7, 33}, {64, 9}, {100, 1}}) {
      EXPECT_EQ(ourSphere(radius, slices, stacks), systemSphere(radius, slices, stacks))
          << radius << ", " << slices << " x " << stacks;
    }
  }
}

// The viewer's projection for every window shape, and the cases GLU refuses.
TEST(WebGluPerspective, MatchesTheSystemGluBitForBit) {
  for (double aspect : {1.0, 500.0 / 480, 480.0 / 500, 1280.0 / 1024, 1.0 / 3, 3000.0, 0.0}) {
    for (auto [fovy, zNear, zFar] :
         {std::tuple{45.0, 1.0, 100.0}, {90.0, 0.5, 2.0}, {0.0, 1.0, 100.0}, {45.0, 3.0, 3.0}}) {
      recorded.clear();
      gluPerspective(fovy, aspect, zNear, zFar);
      std::vector<std::string> expected = recorded;
      recorded.clear();
      webGluPerspective(fovy, aspect, zNear, zFar);
      EXPECT_EQ(recorded, expected) << fovy << " degrees, aspect " << aspect;
    }
  }
}

class WebGluMipmaps : public testing::Test {
protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(makeSurfacelessContext());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
  }
  static GLuint texture;
};
GLuint WebGluMipmaps::texture = 0;

// The levels the two make of one image; the image varied, with a spare pixel
// at its end as the loader gives every block.
static std::pair<std::vector<std::string>, std::vector<std::string>>
bothMipmaps(int width, int height, GLenum format) {
  int components = format == GL_RGB ? 3 : format == GL_RGBA ? 4 : 1;
  std::vector<unsigned char> image(size_t(width) * height * components + 4);
  for (size_t i = 0; i < image.size(); i++) {
    image[i] = (unsigned char)(i * 37 + i / 7);
  }
  recorded.clear();
  gluBuild2DMipmaps(GL_TEXTURE_2D, GLint(format), width, height, format, GL_UNSIGNED_BYTE,
                    image.data());
  std::vector<std::string> expected = recorded;
  recorded.clear();
  EXPECT_EQ(webGluBuild2DMipmaps(GL_TEXTURE_2D, GLint(format), width, height, format,
                                 GL_UNSIGNED_BYTE, image.data()),
            0);
  return {recorded, expected};
}

TEST_F(WebGluMipmaps, MatchTheSystemGluForEveryKindAndManySizes) {
  const int sides[] = {1, 2, 3, 4, 5, 6, 7, 9, 12, 17, 31, 33, 64, 100};
  for (GLenum format : {GL_RGB, GL_RGBA, GL_LUMINANCE, GL_ALPHA}) {
    for (int width : sides) {
      for (int height : sides) {
        auto [ours, system] = bothMipmaps(width, height, format);
        ASSERT_EQ(ours, system) << width << " x " << height << ", format " << format;
      }
    }
  }
}

// The sizes the viewer's data files and tests bring: powers of two up to the
// default map, and the rescaled ones the loader's tests found. (An image
// wider than GL's limit is not among them: the desktop GLU shrinks those by
// a way of its own, not yet matched; see glu_mipmaps.h.)
TEST_F(WebGluMipmaps, MatchForTheSizesOfDataFiles) {
  for (auto [width, height, format] : {std::tuple{4096, 2048, GL_RGB},
                                       {2048, 1024, GL_LUMINANCE},
                                       {1024, 64, GL_LUMINANCE},
                                       {1024, 42, GL_RGB},
                                       {773, 1, GL_RGB},
                                       {3, 5, GL_RGBA}}) {
    auto [ours, system] = bothMipmaps(width, height, format);
    EXPECT_EQ(ours.size(), system.size()) << width << " x " << height;
    EXPECT_TRUE(ours == system) << width << " x " << height << ": the levels differ";
  }
}

TEST(WebGluMipmapsRefuse, WhatTheyCannotMake) {
  unsigned char pixel[4] = {};
  EXPECT_EQ(webGluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGB, 0, 4, GL_RGB, GL_UNSIGNED_BYTE, pixel),
            GLU_INVALID_VALUE);
  EXPECT_EQ(webGluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGB, 1, 1, GL_RGB, GL_FLOAT, pixel),
            GLU_INVALID_ENUM);
  EXPECT_EQ(webGluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGB, 1, 1, GL_BGR, GL_UNSIGNED_BYTE, pixel),
            GLU_INVALID_ENUM);
}
