// The input handlers' effect on the view state, and whether each one asks
// GLUT for a redisplay, on the real GLUT.
#include <gtest/gtest.h>

#include "case_names.h"
// Xlib's macros must come after GoogleTest.
#include <GL/freeglut.h>

#include "gl_window.h"
#include "input.h"
#include "render.h"
#include "view_state.h"

// Calls the keyboard, special-key and mouse handlers directly and checks what they leave in the
// global viewState. Three tables of cases cover ordinary keys, arrow keys and drags; each case
// plays its input, then compares the state and whether a redisplay followed. Single tests cover
// what the tables cannot hold: texture filters, exact rounding and the window's size. The fixture
// resets the state before each test, so expected values count from a default ViewState. GL and
// GLUT state is not reset there, so a test that depends on it sets it first.
class InputTest : public testing::Test {
protected:
  // Runs once per suite, and each table class below is a suite of its own, so in one run of the
  // whole program openTestWindow is called several times.
  static void SetUpTestSuite() { openTestWindow(); }
  void SetUp() override {
    // The reset must come before glGenTextures, which writes the new texture names into this same
    // struct; the other way round the names would be lost.
    viewState = ViewState{};
    glGenTextures(DATA_FILE_IMAGES, viewState.globeTextures);
    processGlutEvents(); // nothing pending from earlier tests
  }
  // Runs a handler and reports whether it posted a redisplay.
  static bool postsRedisplay(const std::function<void()> &handler) {
    // Drains redisplays left by earlier events first, so that only the handler's own request can
    // raise the count. The tables rely on this: they deliver their leading events without
    // draining.
    processGlutEvents();
    int before = displayCallbackCount();
    handler();
    // Posting a redisplay only marks the window; the display callback runs when events are
    // processed, so the count is read after this call and not straight after the handler.
    processGlutEvents();
    return displayCallbackCount() > before;
  }
};

// The fields the handlers may change, for comparing whole states.
static std::vector<double> fields(const ViewState &s) {
  // The position in this list is the number a failing KeyTable case prints, so "field 0" is the
  // view distance and "field 9" the base layer switch. A field missing here goes unchecked in that
  // table.
  return {double(s.viewDistance),
          s.angleX,
          s.angleY,
          double(s.lastPointerX),
          double(s.lastPointerY),
          double(s.dragging),
          double(s.overlayOneOn),
          double(s.overlayTwoOn),
          double(s.sphereSlices),
          double(s.baseLayerOn)};
}

// ---- Ordinary keys ----

struct KeyCase {
  const char *name;
  // Must not be empty, because the test takes the last key with back().
  std::string keys; // pressed in order; only the last one's redisplay is checked
  ViewState expected;
  bool redisplay;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in failure
// messages instead of the raw bytes of the struct.
static void PrintTo(const KeyCase &c, std::ostream *os) {
  *os << c.name;
}

// Starts from the defaults, so a case states only the fields it expects to change and every other
// compared field must stay as it was.
static ViewState with(const std::function<void(ViewState &)> &change) {
  ViewState state;
  change(state);
  return state;
}

class KeyTable : public InputTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTable, ChangesTheStateAndRedisplaysAsListed) {
  const KeyCase &c = GetParam();
  // Stops one short of the end: for "kq" only k is pressed here, and q is left for the checked
  // call below. Writing i + 1 keeps the unsigned arithmetic from going below zero.
  for (size_t i = 0; i + 1 < c.keys.size(); i++) {
    handleKey(static_cast<unsigned char>(c.keys[i]), 0, 0);
  }
  // The pointer position 3, 4 goes in with the key, while the expected states keep the default
  // last position: a key press must not record where the pointer was.
  bool posted = postsRedisplay([&] { handleKey(static_cast<unsigned char>(c.keys.back()), 3, 4); });
  std::vector<double> actual = fields(viewState), expected = fields(c.expected);
  for (size_t i = 0; i < actual.size(); i++) {
    // Repeated float steps of 0.2 gather rounding errors, so the distances are compared with a
    // tolerance; the switches, being whole numbers, still have to match.
    EXPECT_NEAR(actual[i], expected[i], 1e-5) << "field " << i;
  }
  EXPECT_EQ(posted, c.redisplay);
}

// The default distance is -2.801 and a key press moves it by 0.2, so four plus give -2.001 and
// nine minus give -4.601. Past either bound a press changes nothing and posts no redisplay.
static const float NEAREST = -2.001f, FARTHEST = -4.601f;

// In the case for other keys, the length 8 takes in the string's terminating zero, so the last key
// pressed, the one whose redisplay is checked, has code 0. Without the length the string would end
// after seven keys.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    testing::Values(
        KeyCase{"plus moves nearer", "+", with([](ViewState &s) { s.viewDistance = -2.601f; }),
                true},
        KeyCase{"four plus reach the near bound", "++++",
                with([](ViewState &s) { s.viewDistance = NEAREST; }), true},
        KeyCase{"plus at the near bound does nothing", "+++++",
                with([](ViewState &s) { s.viewDistance = NEAREST; }), false},
        KeyCase{"minus moves farther", "-", with([](ViewState &s) { s.viewDistance = -3.001f; }),
                true},
        KeyCase{"nine minus reach the far bound", "---------",
                with([](ViewState &s) { s.viewDistance = FARTHEST; }), true},
        KeyCase{"minus at the far bound does nothing", "-------------",
                with([](ViewState &s) { s.viewDistance = FARTHEST; }), false},
        KeyCase{"m switches overlay one on", "m", with([](ViewState &s) { s.overlayOneOn = 1; }),
                true},
        KeyCase{"m twice switches it off", "mm", ViewState{}, true},
        KeyCase{"k switches overlay two", "k", with([](ViewState &s) { s.overlayTwoOn = 1; }),
                true},
        KeyCase{"q switches overlay two", "q", with([](ViewState &s) { s.overlayTwoOn = 1; }),
                true},
        KeyCase{"k and q share one switch", "kq", ViewState{}, true},
        KeyCase{"l redraws nothing", "l", ViewState{}, false},
        KeyCase{"n redraws nothing", "n", ViewState{}, false},
        KeyCase{"upper-case letters do nothing", "FMKLNWQ", ViewState{}, false},
        KeyCase{"other keys do nothing", std::string("=_0 \x7f\xff\x01", 8), ViewState{}, false},
        // Bytes with the high bit set are compared as unsigned codes: 0xAB is no "+" (0x2B).
        KeyCase{"a high-bit byte is not plus", "\xab", ViewState{}, false}),
    NameOfCase());

// Returns the magnification and minification filter of each texture in turn, eight values for four
// textures. It leaves the last texture bound.
static std::vector<GLint> filtersOfAllTextures() {
  std::vector<GLint> filters;
  for (GLuint texture : viewState.globeTextures) {
    GLint mag = 0, min = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    filters.insert(filters.end(), {mag, min});
  }
  return filters;
}

TEST_F(InputTest, FilterKeysSetBothFiltersOfAllFourTexturesAndModulation) {
  // GL_MODULATE is OpenGL's initial mode, so the check below would pass even if the key did
  // nothing; setting another mode first makes the handler prove that it sets it.
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  handleKey('n', 0, 0);
  EXPECT_EQ(filtersOfAllTextures(), std::vector<GLint>(8, GL_NEAREST));
  GLint envMode = 0;
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
  EXPECT_EQ(envMode, GL_MODULATE);
  handleKey('l', 0, 0);
  EXPECT_EQ(filtersOfAllTextures(), std::vector<GLint>(8, GL_LINEAR));
  // The capital must leave the linear filters that the l key has just set; if it worked like n,
  // they would turn to nearest.
  handleKey('N', 0, 0);
  EXPECT_EQ(filtersOfAllTextures(), std::vector<GLint>(8, GL_LINEAR));
}

// ---- Special keys ----

struct SpecialCase {
  const char *name;
  int key;
  float angleX, angleY;                 // before
  float expectedAngleX, expectedAngleY; // after
};

static void PrintTo(const SpecialCase &c, std::ostream *os) {
  *os << c.name;
}

class SpecialKeyTable : public InputTest, public testing::WithParamInterface<SpecialCase> {};

// Starting angles come from the case, not from the defaults, so wrapping can be tested on either
// side. A redisplay is expected for unlisted keys too, even when no angle changes.
TEST_P(SpecialKeyTable, StepsThenCorrectsEachAngleOnceAndAlwaysRedisplays) {
  const SpecialCase &c = GetParam();
  viewState.angleX = c.angleX;
  viewState.angleY = c.angleY;
  EXPECT_TRUE(postsRedisplay([&] { handleSpecialKey(c.key, 0, 0); }));
  EXPECT_FLOAT_EQ(viewState.angleX, c.expectedAngleX);
  EXPECT_FLOAT_EQ(viewState.angleY, c.expectedAngleY);
  EXPECT_FLOAT_EQ(viewState.viewDistance, -2.801f);
}

// Arrows step by 18 degrees, then an angle below 0 gains 360 and one above 360 loses 360. Right
// from 0 gives -18, then 342; left from 350 gives 368, then 8. Both limits are strict, so 0 and
// 360 themselves stay.
INSTANTIATE_TEST_SUITE_P(
    Keys, SpecialKeyTable,
    testing::Values(SpecialCase{.name = "left",
                                .key = GLUT_KEY_LEFT,
                                .angleX = 0,
                                .angleY = 0,
                                .expectedAngleX = 0,
                                .expectedAngleY = 18},
                    SpecialCase{.name = "right wraps below 0",
                                .key = GLUT_KEY_RIGHT,
                                .angleX = 0,
                                .angleY = 0,
                                .expectedAngleX = 0,
                                .expectedAngleY = 342},
                    SpecialCase{.name = "up",
                                .key = GLUT_KEY_UP,
                                .angleX = 0,
                                .angleY = 0,
                                .expectedAngleX = 18,
                                .expectedAngleY = 0},
                    SpecialCase{.name = "down wraps below 0",
                                .key = GLUT_KEY_DOWN,
                                .angleX = 0,
                                .angleY = 0,
                                .expectedAngleX = 342,
                                .expectedAngleY = 0},
                    SpecialCase{.name = "left wraps above 360",
                                .key = GLUT_KEY_LEFT,
                                .angleX = 0,
                                .angleY = 350,
                                .expectedAngleX = 0,
                                .expectedAngleY = 8},
                    SpecialCase{.name = "up to exactly 360 stays",
                                .key = GLUT_KEY_UP,
                                .angleX = 342,
                                .angleY = 0,
                                .expectedAngleX = 360,
                                .expectedAngleY = 0},
                    // An unlisted key still corrects, once: 800 becomes 440, not 80.
                    SpecialCase{.name = "F1 corrects one turn",
                                .key = GLUT_KEY_F1,
                                .angleX = -500,
                                .angleY = 800,
                                .expectedAngleX = -140,
                                .expectedAngleY = 440},
                    SpecialCase{.name = "home leaves 0 and 360",
                                .key = GLUT_KEY_HOME,
                                .angleX = 0,
                                .angleY = 360,
                                .expectedAngleX = 0,
                                .expectedAngleY = 360}),
    NameOfCase());

// ---- Mouse ----

struct PointerEvent {
  // The kind decides which handler gets the event. The zeros that move() puts in button and state
  // mean nothing, though GLUT's left button and its pressed state are also 0.
  enum Kind { BUTTON, MOTION } kind;
  int button, state, x, y;
};

static PointerEvent press(int button, int x, int y) {
  return {PointerEvent::BUTTON, button, GLUT_DOWN, x, y};
}
static PointerEvent release(int button, int x, int y) {
  return {PointerEvent::BUTTON, button, GLUT_UP, x, y};
}
static PointerEvent move(int x, int y) {
  return {PointerEvent::MOTION, 0, 0, x, y};
}

struct DragCase {
  const char *name;
  std::vector<PointerEvent> events; // the last one's redisplay is checked
  // Expected angles after the last event, not starting ones as in SpecialCase; each drag begins
  // from the default state.
  float angleX, angleY;
  int dragging;
  bool redisplay;
};

static void PrintTo(const DragCase &c, std::ostream *os) {
  *os << c.name;
}

class DragTable : public InputTest, public testing::WithParamInterface<DragCase> {};

static void deliver(const PointerEvent &event) {
  if (event.kind == PointerEvent::BUTTON) {
    handleMouse(event.button, event.state, event.x, event.y);
  } else {
    handleMotion(event.x, event.y);
  }
}

TEST_P(DragTable, TurnsOnlyWhileTheLeftButtonIsHeld) {
  const DragCase &c = GetParam();
  for (size_t i = 0; i + 1 < c.events.size(); i++) {
    deliver(c.events[i]);
  }
  // Only the last event is measured. Redisplays from earlier motions are drained inside
  // postsRedisplay before it starts counting.
  EXPECT_EQ(postsRedisplay([&] { deliver(c.events.back()); }), c.redisplay);
  EXPECT_FLOAT_EQ(viewState.angleX, c.angleX);
  EXPECT_FLOAT_EQ(viewState.angleY, c.angleY);
  EXPECT_EQ(viewState.dragging, c.dragging);
}

// A pixel is 0.2 degrees; sideways motion changes angleY and vertical motion angleX. From (0, 0)
// to (5, -5) gives y 1 and x -1, then on to (-5, 20) adds -2 and 5, ending at y -1 and x 4. In the
// case of another button's release, that release is at (10, 0) and the move to the same point
// still turns 2 degrees, so the release must not update the last position.
INSTANTIATE_TEST_SUITE_P(
    Drags, DragTable,
    testing::Values(DragCase{.name = "10 pixels right are 2 degrees about y",
                             .events = {press(GLUT_LEFT_BUTTON, 100, 100), move(110, 100)},
                             .angleX = 0,
                             .angleY = 2,
                             .dragging = 1,
                             .redisplay = true},
                    DragCase{.name = "10 pixels down are 2 degrees about x",
                             .events = {press(GLUT_LEFT_BUTTON, 100, 100), move(100, 110)},
                             .angleX = 2,
                             .angleY = 0,
                             .dragging = 1,
                             .redisplay = true},
                    DragCase{.name = "each motion counts from the last position",
                             .events = {press(GLUT_LEFT_BUTTON, 0, 0), move(5, -5), move(-5, 20)},
                             .angleX = 4,
                             .angleY = -1,
                             .dragging = 1,
                             .redisplay = true},
                    DragCase{
                        .name = "far beyond one turn, uncorrected",
                        .events = {press(GLUT_LEFT_BUTTON, 0, 0), move(3000, 0), move(6000, 0)},
                        .angleX = 0,
                        .angleY = 1200,
                        .dragging = 1,
                        .redisplay = true},
                    DragCase{.name = "the press itself redraws nothing",
                             .events = {press(GLUT_LEFT_BUTTON, 7, 7)},
                             .angleX = 0,
                             .angleY = 0,
                             .dragging = 1,
                             .redisplay = false},
                    DragCase{.name = "motion without a press does nothing",
                             .events = {move(50, 50)},
                             .angleX = 0,
                             .angleY = 0,
                             .dragging = 0,
                             .redisplay = false},
                    DragCase{.name = "right button drags nothing",
                             .events = {press(GLUT_RIGHT_BUTTON, 0, 0), move(50, 50)},
                             .angleX = 0,
                             .angleY = 0,
                             .dragging = 0,
                             .redisplay = false},
                    DragCase{.name = "middle button drags nothing",
                             .events = {press(GLUT_MIDDLE_BUTTON, 0, 0), move(50, 50)},
                             .angleX = 0,
                             .angleY = 0,
                             .dragging = 0,
                             .redisplay = false},
                    DragCase{.name = "release ends the drag",
                             .events = {press(GLUT_LEFT_BUTTON, 0, 0),
                                        release(GLUT_LEFT_BUTTON, 10, 0), move(50, 50)},
                             .angleX = 0,
                             .angleY = 0,
                             .dragging = 0,
                             .redisplay = false},
                    DragCase{.name = "another button's release does not end it",
                             .events = {press(GLUT_LEFT_BUTTON, 0, 0),
                                        release(GLUT_RIGHT_BUTTON, 10, 0), move(10, 0)},
                             .angleX = 0,
                             .angleY = 2,
                             .dragging = 1,
                             .redisplay = true},
                    DragCase{.name = "a new press restarts from its own position",
                             .events = {press(GLUT_LEFT_BUTTON, 0, 0), move(10, 0),
                                        release(GLUT_LEFT_BUTTON, 10, 0),
                                        press(GLUT_LEFT_BUTTON, 500, 500), move(505, 500)},
                             .angleX = 0,
                             .angleY = 3,
                             .dragging = 1,
                             .redisplay = true}),
    NameOfCase());

TEST_F(InputTest, DragAddsInDoublePrecisionToTheFloatAngles) {
  viewState.angleY = 0.1f;
  handleMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0);
  handleMotion(1, 0);
  // Compared exactly, unlike the tables: the float angle is widened to double, 0.2 is added, and
  // the sum is rounded to float once.
  EXPECT_EQ(viewState.angleY, float(double(0.1f) + 0.2));
  EXPECT_EQ(viewState.lastPointerX, 1);
}

// ---- Window keys ----

static void settle() {
  // A size change is a request that the X server answers with later events, so one round may be
  // too few. The number of rounds is fixed; nothing here checks that the size has arrived.
  for (int i = 0; i < 20; i++) {
    processGlutEvents();
  }
}

TEST_F(InputTest, FullScreenAndBackToA500Window) {
  glutReshapeFunc(reshapeView);
  const unsigned char escape = 27;
  // The second pass starts from the 500 window the first one left, so going full screen must also
  // work again after a return.
  for (unsigned char back : {static_cast<unsigned char>('w'), escape}) {
    handleKey('f', 0, 0);
    settle();
    EXPECT_EQ(glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_SCREEN_WIDTH));
    EXPECT_EQ(glutGet(GLUT_WINDOW_HEIGHT), glutGet(GLUT_SCREEN_HEIGHT));
    handleKey(back, 0, 0);
    settle();
    EXPECT_EQ(glutGet(GLUT_WINDOW_WIDTH), 500) << "after key " << int(back);
    EXPECT_EQ(glutGet(GLUT_WINDOW_HEIGHT), 500);
    // The size alone would not show it: GLUT must also no longer regard the window as full screen.
    EXPECT_EQ(glutGet(GLUT_FULL_SCREEN), 0);
  }
}
