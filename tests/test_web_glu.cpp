// Our GLU for the browser against the system's GLU, natively and bit for
// bit: this program defines the immediate-mode calls both make, records them
// (the system's GLU, linked beside, resolves its GL calls to these), and
// compares the two streams for every tessellation the viewer can ask for.
#include <gtest/gtest.h>

#include <GL/glu.h>
#include <cstring>
#include <string>
#include <vector>

#include "glu_sphere.h"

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
