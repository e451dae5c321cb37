// The GL work of the real program, in the order it is issued, from a trace.
#include <gtest/gtest.h>

#include "gl_trace.h"
#include "test_images.h"
#include "xserver.h"

class GlTraceTest : public testing::Test {
protected:
  // The static local starts the server once, even if the suite's set-up runs again in the same
  // process.
  static void SetUpTestSuite() { static std::string display = startPrivateXServer(); }
};

using Calls = std::vector<std::string>;

// Compared whole and in order. Unpack alignment 1 matters for rows of 1- or 3-byte texels, which
// GL's default of 4 would take to be padded. The four texture names serve the four slots, slot 0
// having texture 1.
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

// The window is square, so both scales are 1/tan(22.5 degrees) = 2.414. With near 1 and far 100,
// the depth terms are 101/-99 = -1.0202 and 200/-99 = -2.0202.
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

// The opening of each frame up to the strip picture, a quad 0.15 high below the globe. The light
// is placed before the rotations, so it stays put while the globe turns. Blending goes off first
// because the previous frame leaves it on. The glPushMatrix here stays open: the caller's list
// must end with its glPopMatrix. Angles are given as the trace prints them, "0" and not "0.0".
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

// One textured sphere with its own push and pop, so that its rotation does not carry over to the
// next layer. The geometry is the single line that foldSphereGeometry leaves in place of the
// sphere's vertex calls.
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

// Turns the z axis to point up along y.
static const char BASE_ROTATION[] = "glRotatef(angle = -90, x = 1, y = 0, z = 0)";

TEST_F(GlTraceTest, SetUpReshapeAndFirstFrameWithoutDataFile) {
  // Seven slices give 7 strips of 2 * (7 + 1) = 16 vertices.
  Calls calls = foldSphereGeometry(traceViewer(makeTempDir("trace"), {"7"}));
  // callsBetween includes both end calls, so glGenTextures is the last entry here and
  // glXSwapBuffers the last of rest.
  Calls setUp = callsBetween(calls, "glEnable(cap = GL_LIGHTING)", "glGenTextures");
  EXPECT_EQ(setUp, SET_UP);
  // Without a data file nothing follows the set-up but the first reshape and frame.
  Calls rest = callsBetween(calls, "glViewport", "glXSwapBuffers");
  // With no overlay loaded, blending is still switched on after the base, but no layer follows it.
  Calls expected = joined({RESHAPE_480,
                           frameStart("0", "0"),
                           layer(BASE_ROTATION, 1, "sphere: 7 strips of 16 vertices"),
                           {"glEnable(cap = GL_BLEND)", "glPopMatrix()", GLUT_SWAP}});
  // pop_back on an empty vector is undefined, so the test must stop here if no frame was found.
  ASSERT_FALSE(rest.empty()) << "no frame was swapped";
  rest.pop_back(); // glXSwapBuffers, whose arguments hold addresses
  EXPECT_EQ(rest, expected);
  // Nothing but the set-up comes before the reshape: no stray GL state.
  ASSERT_FALSE(calls.empty());
  // setUp was cut from the trace starting at its first call, so it could not show anything issued
  // earlier.
  EXPECT_EQ(calls.front(), SET_UP.front());
}

// The index of the first call from `from` on that starts with prefix, or calls.size().
static size_t indexOf(const Calls &calls, const std::string &prefix, size_t from) {
  // rfind from position 0 can match only at the start of the string, which makes this a prefix
  // test.
  while (from < calls.size() && calls[from].rfind(prefix, 0) != 0) {
    from++;
  }
  return from;
}

TEST_F(GlTraceTest, DataFileSetsTheStateAfterTheUploadsAndOverlaysDrawInOrder) {
  std::string dir = makeTempDir("trace-data");
  // Slots 0 to 3 in order: the base map in colour, two grey overlays and the strip picture.
  writeFile(dir + "/vantor.dat", joinImages({solidTrueColor(4, 2, 1, 2, 3), solidGrey(2, 1, 10),
                                             solidGrey(2, 1, 20), solidGrey(4, 1, 30)}));
  Calls calls = foldSphereGeometry(traceViewer(dir, {"3"}, [](ViewerRun &run) {
    // The keys below name no window and go to the one in focus, so the focus has to have arrived
    // first.
    xdotool({"windowfocus", "--sync", std::to_string(run.window)});
    xdotool({"key", "m", "k"});
  }));
  // Each slot in order: its texture bound, then its level 0 (GLU first asks with proxies).
  const char *levels[] = {"internalformat = GL_RGB, width = 4, height = 2",
                          "internalformat = GL_LUMINANCE, width = 2, height = 1",
                          "internalformat = GL_LUMINANCE, width = 2, height = 1",
                          "internalformat = GL_LUMINANCE, width = 4, height = 1"};
  // Carried from slot to slot, so each search starts where the last ended and uploads out of order
  // fail. A bind that is missing leaves it at calls.size(), which the next search returns again
  // and the assertion catches.
  size_t at = 0;
  for (int slot = 0; slot < 4; slot++) {
    at = indexOf(
        calls, "glBindTexture(target = GL_TEXTURE_2D, texture = " + std::to_string(slot + 1) + ")",
        at);
    // The full target name passes over GLU's proxy queries, whose target is GL_PROXY_TEXTURE_2D.
    at = indexOf(calls, "glTexImage2D(target = GL_TEXTURE_2D, level = 0, ", at);
    ASSERT_LT(at, calls.size()) << "slot " << slot;
    EXPECT_NE(calls[at].find(levels[slot]), std::string::npos) << calls[at];
  }
  // Here at is the last slot's upload, and the search from 0 finds the first time blending is
  // enabled in the whole trace.
  EXPECT_LT(at, indexOf(calls, "glEnable(cap = GL_BLEND)", 0)) << "the state follows the uploads";
  Calls state = callsBetween(calls, "glEnable(cap = GL_BLEND)", "glClearColor");
  EXPECT_EQ(state, (Calls{"glEnable(cap = GL_BLEND)", "glEnable(cap = GL_CULL_FACE)",
                          "glBlendFunc(sfactor = GL_ONE, dfactor = GL_ONE)",
                          "glTexEnvf(target = GL_TEXTURE_ENV, pname = GL_TEXTURE_ENV_MODE, "
                          "param = GL_MODULATE)",
                          "glClearColor(red = 0, green = 0, blue = 0, alpha = 0)"}));
  // The last frame, with both overlays on: the base, then overlay two, then overlay one.
  size_t lastClear = 0;
  // Earlier frames may lack one or both overlays, so only the one begun by the last clear is
  // compared.
  for (size_t i = 0; i < calls.size(); i++) {
    if (calls[i] == "glClear(mask = GL_COLOR_BUFFER_BIT)") {
      lastClear = i;
    }
  }
  Calls frame = callsBetween(calls, "glClear", "glXSwapBuffers", lastClear);
  ASSERT_FALSE(frame.empty());
  frame.pop_back();
  const char *geometry = "sphere: 3 strips of 8 vertices";
  // Three slices give 3 strips of 2 * (3 + 1) = 8 vertices in every layer. Textures 3 and 2 belong
  // to slots 2 and 1, so the later slot is drawn first.
  Calls expected = joined({frameStart("0", "0"),
                           layer(BASE_ROTATION, 1, geometry),
                           {"glEnable(cap = GL_BLEND)"},
                           layer("glRotatef(angle = -44.7, x = 1, y = -1.64, z = 0)", 3, geometry),
                           {"glEnable(cap = GL_BLEND)"},
                           layer("glRotatef(angle = -92.3, x = 1, y = 0.18, z = 0)", 2, geometry),
                           {"glPopMatrix()", GLUT_SWAP}});
  EXPECT_EQ(frame, expected);
}
