// A real GL context for in-process tests: a private Xvfb and one GLUT window.
#pragma once

#include <X11/Xlib.h>
#include <cstdio>
#include <string>

// Starts the X server, initialises GLUT and opens a 480 x 480 double-buffered
// RGB window whose context stays current. Safe to call more than once.
void openTestWindow();

// The X window behind the GLUT window, for screenshots.
Window testWindowId();

// How often GLUT has called the window's display callback, which only counts.
int displayCallbackCount();

// Lets GLUT handle what is pending (posted redisplays among it).
void processGlutEvents();

// Loads the texture set as the viewer does, from "vantor.dat" in dir, into
// fresh textures and records; returns what it printed.
std::string loadTextureSetFrom(const std::string &dir);

// The same from a stream the caller opened (and still owns), or from none.
std::string loadTextureSetFromStreamOf(FILE *stream);
