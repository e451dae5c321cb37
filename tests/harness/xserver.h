// A private Xvfb for one test process, so test binaries can run side by side.
#pragma once

#include <string>

// Starts Xvfb on a free display with a screen of width x height x 24, points
// DISPLAY at it and returns the display name. The server is stopped when the
// process exits, and also dies with it if the process is killed.
std::string startPrivateXServer(int width = 1280, int height = 1024);

// Stops the server startPrivateXServer started, if it is still running: it
// is asked to end, and killed if it has not within a few seconds.
void stopPrivateXServer();
