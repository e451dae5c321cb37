// What freeglut keeps of the pointer events it is sent, in the least GLUT
// program (glut_drag_heap): drags that leave the window and come back, and
// the heap in use before and after them. With freeglut's own choice of events
// the heap grows with every drag; with the plain events the viewer asks for it
// does not.
#include <gtest/gtest.h>
// Xlib's macros must come after GoogleTest.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <string>

#include "case_names.h"
#include "process.h"
#include "screen.h"
#include "xserver.h"

#ifndef GLUT_DRAG_HEAP_PATH
#error "GLUT_DRAG_HEAP_PATH must name the built program"
#endif

class PointerEventsTest : public testing::TestWithParam<bool> {
protected:
  static void SetUpTestSuite() { static std::string display = startPrivateXServer(1280, 1024); }
};

// The heap in use as the program prints it on "p"; -1 if it did not answer.
static long heapInUse(ChildProcess &program, Display *display) {
  size_t seen = program.output.size();
  KeyCode p = XKeysymToKeycode(display, XK_p);
  XTestFakeKeyEvent(display, p, True, CurrentTime);
  XTestFakeKeyEvent(display, p, False, CurrentTime);
  XSync(display, False);
  for (int waited = 0; waited < 500; waited++) {
    drainOutput(program, 20);
    size_t at = program.output.find("heap ", seen);
    size_t end = at == std::string::npos ? at : program.output.find('\n', at);
    if (end != std::string::npos) {
      return std::stol(program.output.substr(at + 5, end - at - 5));
    }
  }
  return -1;
}

// Drags from the middle of the 200-pixel window to well outside it and back,
// a hundred at a time, each hundred answered before the next is sent, so that
// no backlog of events grows the program's queue.
static void dragOutAndBack(ChildProcess &program, Display *display, int times) {
  for (int i = 1; i <= times; i++) {
    XTestFakeMotionEvent(display, 0, 100, 100, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeMotionEvent(display, 0, 600, 500, CurrentTime);
    XTestFakeMotionEvent(display, 0, 120, 110, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    if (i % 100 == 0) {
      heapInUse(program, display);
    }
  }
}

TEST_P(PointerEventsTest, DragsOutOfTheWindowAndTheHeap) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer the heap figures are the sanitizer's";
#endif
  bool plain = GetParam();
  ChildProcess program;
  std::vector<std::string> argv = {GLUT_DRAG_HEAP_PATH};
  if (plain) {
    argv.push_back("plain");
  }
  startProcess(program, argv, ".");
  ASSERT_TRUE(waitForOutput(program, "Ready!\n")) << program.output;
  Window window = findWindowByTitle("glut_drag_heap");
  ASSERT_NE(window, 0u);
  moveWindowOnScreen(window);
  Display *display = testDisplay();
  XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
  const int drags = 2000;
  dragOutAndBack(program, display, 500); // what freeglut, Xlib and Mesa set up once
  long before = heapInUse(program, display);
  dragOutAndBack(program, display, drags);
  long after = heapInUse(program, display);
  ASSERT_GE(before, 0) << program.output;
  ASSERT_GE(after, 0) << program.output;
  double perDrag = double(after - before) / drags;
  printf("heap %ld bytes before %d drags, %ld after: %.1f bytes a drag\n", before, drags, after,
         perDrag);
  if (plain) {
    EXPECT_LT(perDrag, 20);
  } else {
    // freeglut 3.4 loses the data of two crossing events a drag, 188 bytes
    // each on this machine's libXi. A freeglut that no longer does fails
    // here, and the viewer's choice of events may then be undone.
    EXPECT_GT(perDrag, 300);
  }
  closeWindow(window);
  EXPECT_EQ(waitForExit(program, 10000), 0);
}

INSTANTIATE_TEST_SUITE_P(Events, PointerEventsTest, testing::Values(false, true),
                         NameOfSwitch("freeglut_s_own_events", "plain_events"));
