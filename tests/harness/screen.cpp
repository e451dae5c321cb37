#include "screen.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <png.h>
#include <poll.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <thread>

#ifndef TEST_ARTIFACT_DIR
#define TEST_ARTIFACT_DIR "artifacts"
#endif

// A failed request (a window that went away, say) must fail the test, not end the process.
static int lastXError = 0;
static int recordXError(Display *, XErrorEvent *event) {
  lastXError = event->error_code;
  return 0;
}

Display *testDisplay() {
  static Display *display = [] {
    XSetErrorHandler(recordXError);
    return XOpenDisplay(nullptr);
  }();
  if (display == nullptr) {
    throw std::runtime_error("cannot open the X display");
  }
  return display;
}

std::string windowTitle(Window window) {
  char *name = nullptr;
  std::string title;
  if (XFetchName(testDisplay(), window, &name) && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

static Window searchTitle(Window parent, const std::string &title) {
  Window root, parentOut, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(testDisplay(), parent, &root, &parentOut, &children, &count)) {
    return 0;
  }
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; i++) {
    if (windowTitle(children[i]) == title) {
      found = children[i];
    } else {
      found = searchTitle(children[i], title);
    }
  }
  if (children != nullptr) {
    XFree(children);
  }
  return found;
}

static void sleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

WindowGeometry waitForWindowSize(Window window, int width, int height, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // The size counts once it has stood this long with no change reported:
  // freeglut may put back an older size just after a new one.
  const auto stay = std::chrono::milliseconds(300);
  Display *display = testDisplay();
  XSelectInput(display, window, StructureNotifyMask);
  XSync(display, False); // every change from here on is reported
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  WindowGeometry now = windowGeometry(window);
  auto since = Clock::now(); // when the size was last seen to change
  for (;;) {
    bool reached = now.width == width && now.height == height;
    auto until = reached ? std::min(deadline, since + stay) : deadline;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) {
      return now;
    }
    // Wait for the server's next ConfigureNotify (or the time left).
    if (XPending(display) == 0) {
      pollfd connection = {ConnectionNumber(display), POLLIN, 0};
      poll(&connection, 1, int(left.count()) + 1);
    }
    XEvent event;
    bool reported = false;
    while (XCheckMaskEvent(display, StructureNotifyMask, &event)) {
      reported = true;
    }
    if (reported) {
      WindowGeometry next = windowGeometry(window);
      if (next.width != now.width || next.height != now.height) {
        since = Clock::now();
      }
      now = next;
    }
  }
}

Window findWindowByTitle(const std::string &title, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 50) {
    Window found = searchTitle(DefaultRootWindow(testDisplay()), title);
    if (found != 0) {
      return found;
    }
    sleepMs(50);
  }
  return 0;
}

void closeWindow(Window window) {
  Display *display = testDisplay();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

void moveWindowOnScreen(Window window) {
  XMoveWindow(testDisplay(), window, 0, 0);
  for (int waited = 0; waited < 2000; waited += 20) {
    WindowGeometry at = windowGeometry(window);
    if (at.x == 0 && at.y == 0) {
      return;
    }
    sleepMs(20);
  }
}

WindowGeometry windowGeometry(Window window) {
  XWindowAttributes attributes;
  XSync(testDisplay(), False);
  if (!XGetWindowAttributes(testDisplay(), window, &attributes)) {
    return {0, 0, 0, 0};
  }
  return {attributes.x, attributes.y, attributes.width, attributes.height};
}

static int channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) {
    return 0;
  }
  int shift = __builtin_ctzl(mask);
  unsigned long max = mask >> shift;
  return int(((pixel & mask) >> shift) * 255 / max);
}

Image grabWindow(Window window) {
  WindowGeometry size = windowGeometry(window);
  Image image;
  if (size.width <= 0 || size.height <= 0) {
    return image;
  }
  lastXError = 0;
  XImage *shot =
      XGetImage(testDisplay(), window, 0, 0, size.width, size.height, AllPlanes, ZPixmap);
  XSync(testDisplay(), False);
  if (shot == nullptr || lastXError != 0) {
    if (shot != nullptr) {
      XDestroyImage(shot);
    }
    return image;
  }
  image.width = size.width;
  image.height = size.height;
  image.rgb.resize(size_t(size.width) * size.height * 3);
  for (int y = 0; y < size.height; y++) {
    for (int x = 0; x < size.width; x++) {
      unsigned long pixel = XGetPixel(shot, x, y);
      uint8_t *out = &image.rgb[(size_t(y) * size.width + x) * 3];
      out[0] = uint8_t(channel(pixel, shot->red_mask));
      out[1] = uint8_t(channel(pixel, shot->green_mask));
      out[2] = uint8_t(channel(pixel, shot->blue_mask));
    }
  }
  XDestroyImage(shot);
  return image;
}

// What the X server reports drawn into a window while it is watched: a
// DAMAGE object of its own, which reports the first drawing after each take
// and holds what was drawn until the next. (A window's number may be given
// again to a later program's window, so none is kept past its watch.)
struct DrawingWatch {
  Window window;
  Damage damage;
  XserverRegion drawn;
  explicit DrawingWatch(Window watched) : window(watched) {
    Display *display = testDisplay();
    damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    drawn = XFixesCreateRegion(display, nullptr, 0);
    XSync(display, False); // reported from here on
  }
  ~DrawingWatch() {
    XDamageDestroy(testDisplay(), damage);
    XFixesDestroyRegion(testDisplay(), drawn);
  }
  DrawingWatch(const DrawingWatch &) = delete;
  DrawingWatch &operator=(const DrawingWatch &) = delete;
};

static int damageNotify() {
  static int type = [] {
    int event = 0, error = 0;
    if (!XDamageQueryExtension(testDisplay(), &event, &error)) {
      throw std::runtime_error("the X server has no DAMAGE extension");
    }
    return event + XDamageNotify;
  }();
  return type;
}

// True when something was drawn into the window since the last take. The
// reports already read are dropped; the next drawing is reported anew.
static bool takeDrawing(DrawingWatch &watch) {
  Display *display = testDisplay();
  XEvent event;
  while (XCheckTypedEvent(display, damageNotify(), &event)) {
  }
  XDamageSubtract(display, watch.damage, None, watch.drawn);
  int rectangles = 0;
  XRectangle *parts = XFixesFetchRegion(display, watch.drawn, &rectangles);
  XFree(parts);
  return rectangles > 0;
}

// Waits until the server reports drawing into the window since the last
// take (which this takes), or until the deadline; false at the deadline.
static bool waitForDrawing(DrawingWatch &watch, std::chrono::steady_clock::time_point deadline) {
  Display *display = testDisplay();
  if (takeDrawing(watch)) {
    return true; // its report may have been read by another watch
  }
  for (;;) {
    XEvent event;
    while (XCheckTypedEvent(display, damageNotify(), &event)) {
      if (reinterpret_cast<XDamageNotifyEvent &>(event).damage == watch.damage) {
        return true;
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    if (XPending(display) == 0) {
      poll(&connection, 1, int(left.count()) + 1);
    }
  }
}

static std::map<Window, pid_t> windowOwners;

void noteWindowOwner(Window window, pid_t pid) {
  windowOwners[window] = pid;
}

// The process noted for the window while it lives, else 0.
static pid_t ownerOf(Window window) {
  auto owner = windowOwners.find(window);
  return owner != windowOwners.end() && kill(owner->second, 0) == 0 ? owner->second : 0;
}

// True while the process's main thread is blocked waiting for events, as
// GLUT's main loop waits (in select or poll): it has taken in everything
// sent to it and drawn all that asked for. A process that runs, or is gone,
// is not waiting.
static bool waitingForEvents(pid_t pid) {
  std::ifstream blocked("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(blocked >> number)) {
    return false; // "running"
  }
  for (long wait : {long(SYS_pselect6), long(SYS_ppoll),
#ifdef SYS_select
                    long(SYS_select), long(SYS_poll),
#endif
                    long(SYS_epoll_pwait)}) {
    if (number == wait) {
      return true;
    }
  }
  return false;
}

// A grab during which nothing was drawn into the window holds one whole
// frame; one that is all black comes before the program's first. While its
// program (when known) is busy, a later frame may come: it is awaited.
Image grabSettled(Window window, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  pid_t pid = ownerOf(window);
  DrawingWatch watch(window); // its sync: what this client sent the program reached the server
  Image grab;
  for (;;) {
    bool idle = pid == 0 || waitingForEvents(pid);
    if (idle) {
      takeDrawing(watch);
      grab = grabWindow(window);
      bool drawnMeanwhile = takeDrawing(watch);
      if (!drawnMeanwhile && !brightBox(grab, 0).empty()) {
        return grab;
      }
      if (std::chrono::steady_clock::now() >= deadline ||
          (!drawnMeanwhile && !waitForDrawing(watch, deadline))) {
        return grab;
      }
    } else if (std::chrono::steady_clock::now() >= deadline) {
      return grabWindow(window);
    } else {
      sleepMs(1); // the program works: look again at its state
    }
  }
}

Image grabChanged(Window window, const Image &before, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  DrawingWatch watch(window);
  for (;;) {
    takeDrawing(watch);
    Image now = grabWindow(window);
    if (now.width != before.width || now.height != before.height || now.rgb != before.rgb) {
      return grabSettled(window, timeoutMs);
    }
    if (!waitForDrawing(watch, deadline)) {
      return before;
    }
  }
}

Image grabUntil(Window window, const std::function<bool(const Image &)> &done, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  DrawingWatch watch(window);
  for (;;) {
    Image last = grabSettled(window, timeoutMs);
    if (done(last) || !waitForDrawing(watch, deadline)) {
      return last;
    }
  }
}

std::string artifactPath(const std::string &name) {
  std::filesystem::create_directories(TEST_ARTIFACT_DIR);
  return std::string(TEST_ARTIFACT_DIR) + "/" + name;
}

void savePng(const Image &image, const std::string &path) {
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) {
    throw std::runtime_error("cannot write " + path);
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(file);
    throw std::runtime_error("PNG encoding failed for " + path);
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; y++) {
    png_write_row(png, &image.rgb[size_t(y) * image.width * 3]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  fclose(file);
}

void savePngWithAlpha(int width, int height, const std::vector<uint8_t> &rgba,
                      const std::string &path) {
  png_image writer{};
  writer.version = PNG_IMAGE_VERSION;
  writer.width = png_uint_32(width);
  writer.height = png_uint_32(height);
  writer.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&writer, path.c_str(), 0, rgba.data(), 0, nullptr)) {
    throw std::runtime_error("cannot write " + path);
  }
}

Image loadPng(const std::string &path) {
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  Image image;
  if (!png_image_begin_read_from_file(&reader, path.c_str())) {
    throw std::runtime_error("cannot read " + path);
  }
  reader.format = PNG_FORMAT_RGB;
  image.width = int(reader.width);
  image.height = int(reader.height);
  image.rgb.resize(PNG_IMAGE_SIZE(reader));
  if (!png_image_finish_read(&reader, nullptr, image.rgb.data(), 0, nullptr)) {
    throw std::runtime_error("cannot decode " + path);
  }
  return image;
}

int brightness(Rgb c) {
  return std::max(c.r, std::max(c.g, c.b));
}

void forEachPixelIn(const Image &image, int left, int top, int right, int bottom,
                    const std::function<void(int x, int y, Rgb pixel)> &visit) {
  for (int y = std::max(top, 0); y <= std::min(bottom, image.height - 1); y++) {
    for (int x = std::max(left, 0); x <= std::min(right, image.width - 1); x++) {
      visit(x, y, image.at(x, y));
    }
  }
}

Box brightBoxIn(const Image &image, int threshold, int left, int top, int right, int bottom) {
  Box box;
  box.left = image.width;
  box.top = image.height;
  forEachPixelIn(image, left, top, right, bottom, [&](int x, int y, Rgb pixel) {
    if (brightness(pixel) > threshold) {
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  });
  if (box.right < 0) {
    return Box{};
  }
  return box;
}

Box brightBox(const Image &image, int threshold) {
  return brightBoxIn(image, threshold, 0, 0, image.width - 1, image.height - 1);
}

Rgb meanColor(const Image &image, int left, int top, int right, int bottom) {
  long long sum[3] = {0, 0, 0}, count = 0;
  forEachPixelIn(image, left, top, right, bottom, [&](int, int, Rgb c) {
    sum[0] += c.r;
    sum[1] += c.g;
    sum[2] += c.b;
    count++;
  });
  if (count == 0) {
    return {0, 0, 0};
  }
  return {int(sum[0] / count), int(sum[1] / count), int(sum[2] / count)};
}

double fractionBright(const Image &image, int threshold, int left, int top, int right, int bottom) {
  long long bright = 0, count = 0;
  forEachPixelIn(image, left, top, right, bottom, [&](int, int, Rgb pixel) {
    bright += brightness(pixel) > threshold;
    count++;
  });
  return count ? double(bright) / count : 0;
}

int differingPixels(const Image &a, const Image &b, int tolerance) {
  if (a.width != b.width || a.height != b.height) {
    return -1;
  }
  int differing = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3) {
    for (int c = 0; c < 3; c++) {
      if (std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])) > tolerance) {
        differing++;
        break;
      }
    }
  }
  return differing;
}
