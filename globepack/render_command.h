// `globepack render`: a picture of a data file as the viewer would show it,
// drawn by the viewer's own set-up and frame code in a windowless GL context.
#pragma once

#include <string>
#include <vector>

// Parses the command's arguments (those after "render") and writes the
// picture. Returns the exit status: 1 when the file is not clean.
int runRender(const std::vector<std::string> &args);

extern const char RENDER_USAGE[];
