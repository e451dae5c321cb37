// Windows and pictures on the X server: finding the program's window,
// reading its size, taking screenshots and judging them by coarse facts.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Rgb {
  int r, g, b;
};

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb; // rows top to bottom, 3 bytes a pixel

  Rgb at(int x, int y) const {
    const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

// The rectangle of the pixels brighter than a threshold; empty when none.
struct Box {
  int left = 0, top = 0, right = -1, bottom = -1; // inclusive
  bool empty() const { return right < left; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  double centerX() const { return (left + right) / 2.0; }
  double centerY() const { return (top + bottom) / 2.0; }
};

// The display named by DISPLAY, opened once and kept.
Display *testDisplay();

// The top-level window whose WM_NAME is title, waiting up to timeoutMs; 0 if none.
Window findWindowByTitle(const std::string &title, int timeoutMs = 10000);

struct WindowGeometry {
  int x, y, width, height;
};
WindowGeometry windowGeometry(Window window);
std::string windowTitle(Window window);

// The window's geometry once the X server reports it width x height and no
// further change for a while (its program and GLUT may resize it in steps),
// or as it is when timeoutMs has passed, by the clock.
WindowGeometry waitForWindowSize(Window window, int width, int height, int timeoutMs = 10000);

// Asks the window's program to close it, as a window manager's close button does.
void closeWindow(Window window);

// Moves the window to the screen's top-left corner, where it is wholly visible.
void moveWindowOnScreen(Window window);

// The window's contents as they are on the server now.
Image grabWindow(Window window);

// Names the process that draws into window, so that grabSettled can tell
// when it has caught up.
void noteWindowOwner(Window window, pid_t pid);

// The first grab during which the X server reports nothing drawn into the
// window (its DAMAGE extension), so that a frame being drawn is not caught
// half-way, and whose picture is not all black, as it is before the first
// frame, taken while the window's program (when noted) waits for events,
// having drawn everything it was sent so far. A grab that falls short waits
// for the next drawing, or for the program to be done. At timeoutMs the
// last grab is returned.
Image grabSettled(Window window, int timeoutMs = 5000);

// Grabs, then again at each drawing reported, until the picture differs from
// before (and then a settled one), or timeoutMs passes, in which case the
// unchanged picture is returned.
Image grabChanged(Window window, const Image &before, int timeoutMs = 5000);

// Settled pictures, one a drawing reported, until one satisfies done (or
// timeoutMs passes, when the last is returned): for waiting out a redraw
// after a resize.
Image grabUntil(Window window, const std::function<bool(const Image &)> &done,
                int timeoutMs = 10000);

// Writes the image as a PNG; tests keep their screenshots under tests/artifacts.
void savePng(const Image &image, const std::string &path);
Image loadPng(const std::string &path);
// Writes width x height pixels of red, green, blue, alpha as a PNG with alpha.
void savePngWithAlpha(int width, int height, const std::vector<uint8_t> &rgba,
                      const std::string &path);
std::string artifactPath(const std::string &name);

// Calls visit for each pixel of the rectangle (inclusive) that lies in the image.
void forEachPixelIn(const Image &image, int left, int top, int right, int bottom,
                    const std::function<void(int x, int y, Rgb pixel)> &visit);

// Facts about a picture; rectangles are inclusive and cut to the image.
int brightness(Rgb c);                            // the largest channel
Box brightBox(const Image &image, int threshold); // pixels with brightness > threshold
Box brightBoxIn(const Image &image, int threshold, int left, int top, int right, int bottom);
Rgb meanColor(const Image &image, int left, int top, int right, int bottom); // inclusive
double fractionBright(const Image &image, int threshold, int left, int top, int right, int bottom);
int differingPixels(const Image &a, const Image &b, int tolerance);
