// GLUT's window, callbacks and events over the page's canvas (id "canvas"):
// the GL layer's backend's context, drawn once a browser frame when
// something asked for it, keys from the window, the mouse on the canvas (a
// drag followed outside it, as X follows a held button), a one-finger touch
// drag as a left-button drag, and full screen through the browser's own. Sizes are CSS pixels, as
// the page lays the canvas out; its drawing buffer has devicePixelRatio times
// as many, so that dense screens show the globe sharp.
#include <GL/freeglut.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emscripten.h>
#include <emscripten/html5.h>

#include "fixed_gl_backend.h"

namespace {

const char CANVAS[] = "#canvas";

// What touchHeld holds while no single finger drags. Two fingers are the
// page's pinch, never a turn: the drag they interrupt ends, and no other
// starts until every finger has left.
enum TouchHold : long { NO_TOUCH = -1, SEVERAL_TOUCHES = -2 };

struct GlutCallbacks {
  void (*display)(void) = nullptr;
  void (*reshape)(int, int) = nullptr;
  void (*keyboard)(unsigned char, int, int) = nullptr;
  void (*special)(int, int, int) = nullptr;
  void (*mouse)(int, int, int, int) = nullptr;
  void (*motion)(int, int) = nullptr;
};

struct GlutWindow {
  int width = 300, height = 300;             // freeglut's default size, until glutInitWindowSize
  int bufferWidth = 300, bufferHeight = 300; // the canvas's drawing buffer, in its pixels
  int windowedWidth = 300, windowedHeight = 300; // what leaving full screen gives back
  int sizePending = 0;                           // width and height not yet given to the canvas
  int reshapePending = 0, redisplayPending = 0, frameRequested = 0;
  int fullScreenWanted = 0;  // what glutGet(GLUT_FULL_SCREEN) answers
  int buttonsHeld = 0;       // a bit a mouse button pressed on the canvas
  long touchHeld = NO_TOUCH; // the identifier of the touch that drags, or one of TouchHold
  int pointerX = 0, pointerY = 0;
  int stopped = 0; // set when the page ends this run
  GlutCallbacks callbacks;
};

GlutWindow window;

// A point of the page as window pixels from the canvas's top left: the
// window is width x height wherever the page's style shows it smaller.
EM_JS(void, windowPointOf, (double clientX, double clientY, int width, int height, int *x, int *y),
      {
        var box = Module['canvas'].getBoundingClientRect();
        var scaleX = box.width > 0 ? width / box.width : 1;
        var scaleY = box.height > 0 ? height / box.height : 1;
        HEAP32[x >> 2] = Math.floor((clientX - box.left) * scaleX);
        HEAP32[y >> 2] = Math.floor((clientY - box.top) * scaleY);
      });

// The canvas is laid out at the window's size in CSS pixels (the page's
// style may narrow it) and draws devicePixelRatio times as many; at a ratio
// of 1 that is one canvas pixel a window pixel.
EM_JS(void, showCanvasAt, (int width, int height, int *bufferWidth, int *bufferHeight), {
  var canvas = Module['canvas'];
  var ratio = window.devicePixelRatio || 1;
  canvas.width = Math.max(1, Math.round(width * ratio));
  canvas.height = Math.max(1, Math.round(height * ratio));
  canvas.style.width = width + 'px';
  canvas.style.aspectRatio = width + ' / ' + height;
  HEAP32[bufferWidth >> 2] = canvas.width;
  HEAP32[bufferHeight >> 2] = canvas.height;
});

EM_BOOL onAnimationFrame(double, void *);

void showCanvas() {
  showCanvasAt(window.width, window.height, &window.bufferWidth, &window.bufferHeight);
}

// The viewport the program set in window pixels becomes the same part of the
// drawing buffer. The viewer sets it only when reshaped, so this follows the
// reshape callback.
void scaleViewportToBuffer() {
  if (window.bufferWidth == window.width && window.bufferHeight == window.height) {
    return;
  }
  GLint box[4];
  glGetIntegerv(GL_VIEWPORT, box);
  double scaleX = double(window.bufferWidth) / window.width;
  double scaleY = double(window.bufferHeight) / window.height;
  glViewport(GLint(box[0] * scaleX), GLint(box[1] * scaleY), GLsizei(box[2] * scaleX + 0.5),
             GLsizei(box[3] * scaleY + 0.5));
}

void requestFrame() {
  if (!window.frameRequested && !window.stopped) {
    window.frameRequested = 1;
    emscripten_request_animation_frame(onAnimationFrame, nullptr);
  }
}

void resizeTo(int width, int height) {
  window.width = width;
  window.height = height;
  window.sizePending = 1;
  window.reshapePending = 1;
  requestFrame();
}

// A size change, a reshape and a display in one browser frame: a canvas
// cleared by its new size is drawn before the browser shows it.
EM_BOOL onAnimationFrame(double, void *) {
  window.frameRequested = 0;
  if (window.stopped) {
    return EM_FALSE;
  }
  if (window.sizePending) {
    window.sizePending = 0;
    showCanvas();
  }
  if (window.reshapePending) {
    window.reshapePending = 0;
    window.redisplayPending = 1;
    if (window.callbacks.reshape != nullptr) {
      window.callbacks.reshape(window.width, window.height);
    } else {
      glViewport(0, 0, window.width, window.height);
    }
    scaleViewportToBuffer();
  }
  if (window.redisplayPending) {
    window.redisplayPending = 0;
    if (window.callbacks.display != nullptr) {
      window.callbacks.display();
    }
  }
  return EM_FALSE;
}

int browserIsFullScreen() {
  EmscriptenFullscreenChangeEvent status;
  return emscripten_get_fullscreen_status(&status) == EMSCRIPTEN_RESULT_SUCCESS &&
         status.isFullscreen;
}

EM_BOOL onFullScreenChange(int, const EmscriptenFullscreenChangeEvent *event, void *) {
  if (event->isFullscreen) {
    if (!window.fullScreenWanted) { // left again before the browser got there
      emscripten_exit_fullscreen();
      return EM_TRUE;
    }
    resizeTo(event->screenWidth, event->screenHeight);
  } else {
    window.fullScreenWanted = 0; // the browser's own way out (Esc) included
    resizeTo(window.windowedWidth, window.windowedHeight);
  }
  return EM_TRUE;
}

// A button goes down (GLUT_DOWN) or up; GLUT hears where the pointer is.
void changeButton(int button, int state, int x, int y) {
  if (state == GLUT_DOWN) {
    window.buttonsHeld |= 1 << button;
  } else {
    window.buttonsHeld &= ~(1 << button);
  }
  window.pointerX = x;
  window.pointerY = y;
  if (window.callbacks.mouse != nullptr) {
    window.callbacks.mouse(button, state, x, y);
  }
}

// The pointer's new position goes to the motion callback while a button is held.
void movePointer(int x, int y) {
  window.pointerX = x;
  window.pointerY = y;
  if (window.buttonsHeld != 0 && window.callbacks.motion != nullptr) {
    window.callbacks.motion(x, y);
  }
}

const int BUTTONS = 3; // left, middle and right, numbered as GLUT numbers them

// A press on the canvas, and the release of a button pressed there, wherever it is.
EM_BOOL onMouseButton(int eventType, const EmscriptenMouseEvent *event, void *) {
  int pressed = eventType == EMSCRIPTEN_EVENT_MOUSEDOWN;
  if (event->button >= BUTTONS || (!pressed && !(window.buttonsHeld & (1 << event->button)))) {
    return EM_FALSE;
  }
  int x, y;
  windowPointOf(event->clientX, event->clientY, window.width, window.height, &x, &y);
  changeButton(event->button, pressed ? GLUT_DOWN : GLUT_UP, x, y);
  return EM_TRUE;
}

EM_BOOL onMouseMove(int, const EmscriptenMouseEvent *event, void *) {
  int x, y;
  windowPointOf(event->clientX, event->clientY, window.width, window.height, &x, &y);
  movePointer(x, y);
  return EM_FALSE;
}

// The dragging touch, when this event changes it.
const EmscriptenTouchPoint *heldTouch(const EmscriptenTouchEvent *event) {
  for (int i = 0; i < event->numTouches; i++) {
    const EmscriptenTouchPoint &touch = event->touches[i];
    if (touch.identifier == window.touchHeld && touch.isChanged) {
      return &touch;
    }
  }
  return nullptr;
}

// Whether any finger is still down once this event is done with.
int fingersRemain(int eventType, const EmscriptenTouchEvent *event) {
  if (eventType == EMSCRIPTEN_EVENT_TOUCHSTART || eventType == EMSCRIPTEN_EVENT_TOUCHMOVE) {
    return event->numTouches > 0;
  }
  for (int i = 0; i < event->numTouches; i++) {
    if (!event->touches[i].isChanged) { // ended touches are the changed ones
      return 1;
    }
  }
  return 0;
}

void touchPoint(const EmscriptenTouchPoint &touch, int *x, int *y) {
  windowPointOf(touch.clientX, touch.clientY, window.width, window.height, x, y);
}

EM_BOOL onTouch(int eventType, const EmscriptenTouchEvent *event, void *) {
  int x, y;
  if (eventType == EMSCRIPTEN_EVENT_TOUCHSTART && event->numTouches > 1) {
    if (window.touchHeld >= 0) {
      changeButton(GLUT_LEFT_BUTTON, GLUT_UP, window.pointerX, window.pointerY);
    }
    window.touchHeld = SEVERAL_TOUCHES;
    return EM_TRUE;
  }
  if (window.touchHeld == SEVERAL_TOUCHES) {
    if (!fingersRemain(eventType, event)) {
      window.touchHeld = NO_TOUCH;
    }
    return EM_TRUE;
  }
  if (eventType == EMSCRIPTEN_EVENT_TOUCHSTART) {
    if (window.touchHeld == NO_TOUCH && event->numTouches == 1) {
      window.touchHeld = event->touches[0].identifier;
      touchPoint(event->touches[0], &x, &y);
      changeButton(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y);
    }
    return EM_TRUE;
  }
  const EmscriptenTouchPoint *touch = heldTouch(event);
  if (touch == nullptr) {
    return EM_TRUE;
  }
  touchPoint(*touch, &x, &y);
  if (eventType == EMSCRIPTEN_EVENT_TOUCHMOVE) {
    movePointer(x, y);
  } else { // ended or cancelled
    window.touchHeld = NO_TOUCH;
    changeButton(GLUT_LEFT_BUTTON, GLUT_UP, x, y);
  }
  return EM_TRUE;
}

const int FUNCTION_KEYS = 12; // F1 to F12

// The GLUT number of a special key of the browser's naming (the function
// keys among them), or 0.
int specialKey(const char *key) {
  const struct {
    const char *name;
    int key;
  } named[] = {
      {"ArrowLeft", GLUT_KEY_LEFT}, {"ArrowUp", GLUT_KEY_UP},     {"ArrowRight", GLUT_KEY_RIGHT},
      {"ArrowDown", GLUT_KEY_DOWN}, {"PageUp", GLUT_KEY_PAGE_UP}, {"PageDown", GLUT_KEY_PAGE_DOWN},
      {"Home", GLUT_KEY_HOME},      {"End", GLUT_KEY_END},        {"Insert", GLUT_KEY_INSERT},
  };
  for (const auto &entry : named) {
    if (strcmp(key, entry.name) == 0) {
      return entry.key;
    }
  }
  if (key[0] != 'F' || key[1] < '1' || key[1] > '9') {
    return 0;
  }
  int number = atoi(key + 1);
  return number >= 1 && number <= FUNCTION_KEYS ? GLUT_KEY_F1 + number - 1 : 0;
}

// The character GLUT gives for a key of the browser's naming, or 0.
unsigned char keyCharacter(const char *key) {
  if (key[0] != '\0' && key[1] == '\0' && (unsigned char)key[0] < 128) {
    return (unsigned char)key[0];
  }
  const struct {
    const char *name;
    unsigned char character;
  } named[] = {{"Escape", 27}, {"Enter", 13}, {"Backspace", 8}, {"Tab", 9}, {"Delete", 127}};
  for (const auto &entry : named) {
    if (strcmp(key, entry.name) == 0) {
      return entry.character;
    }
  }
  return 0;
}

// Keys with Ctrl, Alt or Meta stay the browser's (reloading, closing the
// tab); so do the function keys and Tab (moving the focus), which reach the
// program as well.
EM_BOOL onKeyDown(int, const EmscriptenKeyboardEvent *event, void *) {
  if (event->ctrlKey || event->altKey || event->metaKey) {
    return EM_FALSE;
  }
  if (unsigned char character = keyCharacter(event->key)) {
    if (window.callbacks.keyboard != nullptr) {
      window.callbacks.keyboard(character, window.pointerX, window.pointerY);
    }
    return character != '\t';
  }
  int special = specialKey(event->key);
  if (special != 0 && window.callbacks.special != nullptr) {
    window.callbacks.special(special, window.pointerX, window.pointerY);
  }
  int functionKey = special >= GLUT_KEY_F1 && special < GLUT_KEY_F1 + FUNCTION_KEYS;
  return special != 0 && !functionKey;
}

void listenToEvents() {
  const char *page = EMSCRIPTEN_EVENT_TARGET_WINDOW;
  emscripten_set_keydown_callback(page, nullptr, EM_TRUE, onKeyDown);
  emscripten_set_mousedown_callback(CANVAS, nullptr, EM_TRUE, onMouseButton);
  emscripten_set_mouseup_callback(page, nullptr, EM_TRUE, onMouseButton);
  emscripten_set_mousemove_callback(page, nullptr, EM_TRUE, onMouseMove);
  emscripten_set_touchstart_callback(CANVAS, nullptr, EM_TRUE, onTouch);
  emscripten_set_touchmove_callback(CANVAS, nullptr, EM_TRUE, onTouch);
  emscripten_set_touchend_callback(CANVAS, nullptr, EM_TRUE, onTouch);
  emscripten_set_touchcancel_callback(CANVAS, nullptr, EM_TRUE, onTouch);
  emscripten_set_fullscreenchange_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE,
                                           onFullScreenChange);
}

} // namespace

extern "C" {

void glutInit(int *, char **) {}

void glutInitDisplayMode(unsigned int) {} // always double-buffered RGB, the viewer's mode

void glutInitWindowSize(int width, int height) {
  if (width > 0 && height > 0) {
    window.width = window.windowedWidth = width;
    window.height = window.windowedHeight = height;
  }
}

int glutCreateWindow(const char *title) {
  emscripten_set_window_title(title);
  showCanvas();
  if (!backendStartContext(CANVAS)) {
    fprintf(stderr, "%s is not available in this browser\n", BACKEND_API_NAME);
    exit(1);
  }
  listenToEvents();
  window.reshapePending = 1; // a new window is reshaped and then drawn
  requestFrame();
  return 1;
}

void glutDisplayFunc(void (*callback)(void)) {
  window.callbacks.display = callback;
}
void glutReshapeFunc(void (*callback)(int, int)) {
  window.callbacks.reshape = callback;
}
void glutKeyboardFunc(void (*callback)(unsigned char, int, int)) {
  window.callbacks.keyboard = callback;
}
void glutSpecialFunc(void (*callback)(int, int, int)) {
  window.callbacks.special = callback;
}
void glutMouseFunc(void (*callback)(int, int, int, int)) {
  window.callbacks.mouse = callback;
}
void glutMotionFunc(void (*callback)(int, int)) {
  window.callbacks.motion = callback;
}

void glutPostRedisplay(void) {
  window.redisplayPending = 1;
  requestFrame();
}

void glutSwapBuffers(void) {} // the browser shows the frame when its callback returns

// In full screen the size is kept for when the window leaves it.
void glutReshapeWindow(int width, int height) {
  if (width <= 0 || height <= 0) {
    return;
  }
  window.windowedWidth = width;
  window.windowedHeight = height;
  if (!browserIsFullScreen()) {
    resizeTo(width, height);
  }
}

void glutFullScreen(void) {
  if (window.fullScreenWanted) {
    return;
  }
  window.windowedWidth = window.width;
  window.windowedHeight = window.height;
  // Allowed only while the browser handles a key or a click, as here.
  EMSCRIPTEN_RESULT result = emscripten_request_fullscreen(CANVAS, EM_FALSE);
  window.fullScreenWanted = result == EMSCRIPTEN_RESULT_SUCCESS;
}

// The size comes back once the browser has left full screen; a request it
// refused gives the windowed size back at once.
void glutLeaveFullScreen(void) {
  if (!window.fullScreenWanted) {
    return;
  }
  window.fullScreenWanted = 0;
  if (browserIsFullScreen()) {
    emscripten_exit_fullscreen();
  } else {
    resizeTo(window.windowedWidth, window.windowedHeight);
  }
}

int glutGet(GLenum question) {
  switch (question) {
  case GLUT_WINDOW_WIDTH:
    return window.width;
  case GLUT_WINDOW_HEIGHT:
    return window.height;
  case GLUT_FULL_SCREEN:
    return window.fullScreenWanted;
  default:
    return 0;
  }
}

void glutMainLoop(void) {
  emscripten_exit_with_live_runtime();
}

// A new size for the window from the page (an element sized by its
// container): the program is reshaped and redrawn, as when a window manager
// resizes a desktop window.
EMSCRIPTEN_KEEPALIVE void webGlutResize(int width, int height) {
  if (width > 0 && height > 0 && !window.fullScreenWanted) {
    window.windowedWidth = width;
    window.windowedHeight = height;
    resizeTo(width, height);
  }
}

// Ends this run for the page, which is about to start another: no more
// frames and no more events reach it.
EMSCRIPTEN_KEEPALIVE void webGlutStop(void) {
  window.stopped = 1;
  emscripten_html5_remove_all_event_listeners();
  backendStopContext();
}

} // extern "C"
