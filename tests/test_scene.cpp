// The scene set-up and the projection on the real GL, queried in-process.
#include <GL/freeglut.h>
#include <GL/glu.h>
#include <cmath>
#include <set>
#include <gtest/gtest.h>
#include <unistd.h>

#include "case_names.h"
#include "gl_window.h"
#include "process.h"
#include "render.h"
#include "scene_setup.h"
#include "screen.h"
#include "view_state.h"

// All tests of a suite share one window, one GL context and one run of initScene, so GL state
// changed by one test is still there in the next. SetUp puts back just the view angles and the 480
// by 480 view. A suite on a derived fixture runs SetUpTestSuite again for itself.
class SceneTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    openTestWindow();
    // No data file here: the set-up must still do everything before the texture set.
    ASSERT_EQ(chdir(makeTempDir("scene").c_str()), 0);
    // The capture has to start before initScene, because the first test compares the message
    // printed there.
    testing::internal::CaptureStdout();
    initScene();
    setUpOutput = new std::string(testing::internal::GetCapturedStdout());
  }
  void SetUp() override {
    viewState.angleX = viewState.angleY = 0;
    // Reshape cases leave other viewports and projections behind, and the frame test samples
    // pixels at fixed places in a 480 by 480 picture.
    reshapeView(480, 480);
  }
  static std::string *setUpOutput;
};
std::string *SceneTest::setUpOutput;

// glGetFloatv is given no buffer size, so count must be at least the number of values GL writes
// for name, such as 4 for an ambient colour.
static std::vector<float> getFloats(GLenum name, int count) {
  std::vector<float> values(static_cast<size_t>(count));
  glGetFloatv(name, values.data());
  return values;
}

TEST_F(SceneTest, SetUpFixesLightingTexturingAndRowPacking) {
  EXPECT_EQ(*setUpOutput, "File Not Found : vantor.dat\n");
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
  EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(getFloats(GL_LIGHT_MODEL_AMBIENT, 4), (std::vector<float>{0.4f, 0.4f, 0.4f, 1.0f}));
  std::vector<float> diffuse(4), position(4);
  glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse.data());
  glGetLightfv(GL_LIGHT0, GL_POSITION, position.data());
  EXPECT_EQ(diffuse, (std::vector<float>{0.2f, 0.2f, 0.15f, 1.0f}));
  EXPECT_EQ(position, (std::vector<float>{7, 0, 3, 1})); // eye coordinates: given at identity
  GLint face = 0, mode = 0, alignment = 0;
  glGetIntegerv(GL_COLOR_MATERIAL_FACE, &face);
  glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &mode);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(face, GL_FRONT);
  EXPECT_EQ(mode, GL_AMBIENT_AND_DIFFUSE);
  // With GL's default alignment of 4, a row of 5 RGB pixels (15 bytes) would be read as 16, and
  // each later row would start too late.
  EXPECT_EQ(alignment, 1);
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(SceneTest, WithoutDataFileTexturesAreNamedButBlendCullAndFilterStayDefault) {
  // The set drops duplicates, so two images sharing a name would give fewer than 4. Name 0 is GL's
  // default texture, which glGenTextures does not hand out.
  std::set<GLuint> names(viewState.globeTextures, viewState.globeTextures + DATA_FILE_IMAGES);
  EXPECT_EQ(names.size(), 4u);
  EXPECT_EQ(names.count(0), 0u);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  GLint source = 0, destination = 0;
  glGetIntegerv(GL_BLEND_SRC, &source);
  glGetIntegerv(GL_BLEND_DST, &destination);
  EXPECT_EQ(source, GL_ONE);
  EXPECT_EQ(destination, GL_ZERO);
  for (GLuint texture : viewState.globeTextures) {
    glBindTexture(GL_TEXTURE_2D, texture);
    // The width starts at -1 so that a query that writes nothing cannot pass for the expected 0.
    GLint minFilter = 0, magFilter = 0, width = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(minFilter, GL_NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(magFilter, GL_LINEAR);
    EXPECT_EQ(width, 0) << "no image without a data file";
  }
}

struct ReshapeCase {
  const char *name;
  int width, height;
  double aspect; // what gluPerspective must have been given
};

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second testing::Test
// base beside the one from SceneTest.
class Reshape : public SceneTest, public testing::WithParamInterface<ReshapeCase> {};

// GL itself works out the expected matrix: it is built with gluPerspective and read back before
// reshapeView replaces it, so both sides go through the same arithmetic.
TEST_P(Reshape, SetsViewportAndPerspectiveOfTheWindowsAspect) {
  const ReshapeCase &c = GetParam();
  glMatrixMode(GL_PROJECTION);
  // gluPerspective multiplies the current matrix, so what an earlier reshape left must be cleared
  // first.
  glLoadIdentity();
  gluPerspective(45.0, c.aspect, 1.0, 100.0);
  std::vector<double> expected(16), actual(16), modelview(16);
  glGetDoublev(GL_PROJECTION_MATRIX, expected.data());
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(1, 2, 3); // reshape must leave the identity behind
  reshapeView(c.width, c.height);
  glGetDoublev(GL_PROJECTION_MATRIX, actual.data());
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview.data());
  for (int i = 0; i < 16; i++) {
    EXPECT_TRUE(std::isfinite(actual[i]));
    EXPECT_DOUBLE_EQ(actual[i], expected[i]) << "element " << i;
    // In a 4 by 4 matrix stored as 16 values, the diagonal is at 0, 5, 10 and 15, the multiples of
    // 5.
    EXPECT_EQ(modelview[i], i % 5 == 0 ? 1.0 : 0.0) << "element " << i;
  }
  GLint viewport[4], matrixMode = 0;
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
  EXPECT_EQ(viewport[2], c.width);
  EXPECT_EQ(viewport[3], c.height);
  EXPECT_EQ(matrixMode, GL_MODELVIEW);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reshape,
    testing::Values(ReshapeCase{.name = "square", .width = 480, .height = 480, .aspect = 1.0},
                    ReshapeCase{.name = "wide", .width = 640, .height = 320, .aspect = 2.0},
                    ReshapeCase{.name = "tall", .width = 300, .height = 600, .aspect = 0.5},
                    // A height of 0 takes the width itself as the aspect.
                    ReshapeCase{.name = "no height", .width = 480, .height = 0, .aspect = 480.0},
                    ReshapeCase{.name = "1 by 0", .width = 1, .height = 0, .aspect = 1.0}),
    NameOfCase());

// Draws with the current viewState, so angles must be set before the call. glFinish waits for the
// rendering and XSync for the X server to handle pending requests; without them the grab could
// catch an earlier picture.
static Image drawFrame() {
  displayScene();
  glFinish();
  XSync(testDisplay(), False);
  return grabWindow(testWindowId());
}

TEST_F(SceneTest, FrameLeavesModelviewAtIdentityAndTheLightFixedOnScreen) {
  Image front = drawFrame();
  std::vector<double> modelview(16);
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview.data());
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(modelview[i], i % 5 == 0 ? 1.0 : 0.0);
  }
  // The untextured sphere looks the same from any side, so a turned globe
  // shows the same picture only if the light did not turn with it. Culling,
  // as a loaded texture set has it, keeps the far side from showing through.
  glEnable(GL_CULL_FACE);
  // Drawn again so that both pictures being compared have culling on.
  front = drawFrame();
  viewState.angleY = 120;
  viewState.angleX = 35;
  Image turned = drawFrame();
  // The context is shared, and another test expects culling to be off.
  glDisable(GL_CULL_FACE);
  // The patches mirror each other about the centre column 240: 330 to 380 and 100 to 150 both lie
  // 90 to 140 pixels from it.
  Rgb right = meanColor(front, 330, 200, 380, 280), left = meanColor(front, 100, 200, 150, 280);
  EXPECT_GT(brightness(right), brightness(left) + 15) << "the light is on the right (x = 7)";
  Rgb turnedRight = meanColor(turned, 330, 200, 380, 280);
  // The tolerance of 6 is well below the 15 required between the sides, so a light that had
  // swapped sides would fail here.
  EXPECT_NEAR(brightness(turnedRight), brightness(right), 6);
  EXPECT_NEAR(brightness(meanColor(turned, 100, 200, 150, 280)), brightness(left), 6);
}
