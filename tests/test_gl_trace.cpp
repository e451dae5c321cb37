// The GL work of the real program, in the order it is issued, from a trace.
#include <gtest/gtest.h>

#include "gl_trace.h"
#include "xserver.h"

class GlTraceTest : public testing::Test {
protected:
  static void SetUpTestSuite() { static std::string display = startPrivateXServer(); }
};

using Calls = std::vector<std::string>;

static const Calls SET_UP = {
    "glEnable(cap = GL_LIGHTING)",
    "glLightModelfv(pname = GL_LIGHT_MODEL_AMBIENT, params = {0.4, 0.4, 0.4, 1})",
    "glLightfv(light = GL_LIGHT0, pname = GL_DIFFUSE, params = {0.2, 0.2, 0.15, 1})",
    "glLightfv(light = GL_LIGHT0, pname = GL_POSITION, params = {7, 0, 3, 1})",
    "glEnable(cap = GL_LIGHT0)",
    "glEnable(cap = GL_COLOR_MATERIAL)",
    "glColorMaterial(face = GL_FRONT, mode = GL_AMBIENT_AND_DIFFUSE)",
    "glEnable(cap = GL_TEXTURE_2D)",
    "glPixelStorei(pname = GL_UNPACK_ALIGNMENT, param = 1)",
    "glGenTextures(n = 4, textures = {1, 2, 3, 4})",
};

static const Calls RESHAPE_480 = {
    "glViewport(x = 0, y = 0, width = 480, height = 480)",
    "glMatrixMode(mode = GL_PROJECTION)",
    "glLoadIdentity()",
    // gluPerspective(45, 1, 1, 100)
    "glMultMatrixd(m = {2.414213562373095, 0, 0, 0, 0, 2.414213562373095, 0, 0, 0, 0, "
    "-1.02020202020202, -1, 0, 0, -2.02020202020202, 0})",
    "glMatrixMode(mode = GL_MODELVIEW)",
    "glLoadIdentity()",
};

static Calls frameStart(const char *angleX, const char *angleY) {
  return {
      "glClear(mask = GL_COLOR_BUFFER_BIT)",
      "glLightfv(light = GL_LIGHT0, pname = GL_POSITION, params = {7, 0, 3, 1})",
      "glPushMatrix()",
      "glTranslatef(x = 0, y = 0, z = -2.801)",
      std::string("glRotatef(angle = ") + angleX + ", x = 1, y = 0, z = 0)",
      std::string("glRotatef(angle = ") + angleY + ", x = 0, y = 1, z = 0)",
      "glDisable(cap = GL_BLEND)",
      "glBindTexture(target = GL_TEXTURE_2D, texture = 4)",
      "glBegin(mode = GL_QUADS)",
      "glTexCoord2f(s = 0, t = 1)",
      "glVertex3f(x = -1.15, y = -1.15, z = 0)",
      "glTexCoord2f(s = 1, t = 1)",
      "glVertex3f(x = 1.15, y = -1.15, z = 0)",
      "glTexCoord2f(s = 1, t = 0)",
      "glVertex3f(x = 1.15, y = -1, z = 0)",
      "glTexCoord2f(s = 0, t = 0)",
      "glVertex3f(x = -1.15, y = -1, z = 0)",
      "glEnd()",
  };
}

static Calls layer(const char *rotation, int texture, const char *geometry) {
  return {"glPushMatrix()",
          rotation,
          "glColor4f(red = 1, green = 1, blue = 1, alpha = 1)",
          "glBindTexture(target = GL_TEXTURE_2D, texture = " + std::to_string(texture) + ")",
          geometry,
          "glPopMatrix()"};
}

static Calls joined(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls &part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// glutSwapBuffers flushes before it swaps.
static const char GLUT_SWAP[] = "glFlush()";

static const char BASE_ROTATION[] = "glRotatef(angle = -90, x = 1, y = 0, z = 0)";

TEST_F(GlTraceTest, SetUpReshapeAndFirstFrameWithoutDataFile) {
  Calls calls = foldSphereGeometry(traceViewer(makeTempDir("trace"), {"7"}));
  Calls setUp = callsBetween(calls, "glEnable(cap = GL_LIGHTING)", "glGenTextures");
  EXPECT_EQ(setUp, SET_UP);
  // Without a data file nothing follows the set-up but the first reshape and frame.
  Calls rest = callsBetween(calls, "glViewport", "glXSwapBuffers");
  Calls expected = joined({RESHAPE_480,
                           frameStart("0", "0"),
                           layer(BASE_ROTATION, 1, "sphere: 7 strips of 16 vertices"),
                           {"glEnable(cap = GL_BLEND)", "glPopMatrix()", GLUT_SWAP}});
  ASSERT_FALSE(rest.empty()) << "no frame was swapped";
  rest.pop_back(); // glXSwapBuffers, whose arguments hold addresses
  EXPECT_EQ(rest, expected);
  // Nothing but the set-up comes before the reshape: no stray GL state.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), SET_UP.front());
}
