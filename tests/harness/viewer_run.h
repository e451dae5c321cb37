// The real globeview as a process on the test X server.
#pragma once

#include <string>
#include <vector>

#include "process.h"
#include "screen.h"

// The built program, as CMake placed it.
std::string viewerPath();

struct ViewerRun {
  std::string workDir;    // the working directory, where "vantor.dat" is looked for
  std::string invocation; // argv[0] as given, and so the window title
  ChildProcess process;
  Window window = 0;
};

// Starts the viewer in workDir with args, waits for "Ready!" and its window.
// invocation defaults to the program's full path; a relative one is linked to
// the built program inside workDir, an absolute one is run as it is. extraEnv: "NAME=value".
// Returns false (with the output so far in run.process.output) if it did not come up.
bool startViewer(ViewerRun &run, const std::string &workDir, const std::vector<std::string> &args,
                 const std::string &invocation = "", const std::vector<std::string> &extraEnv = {});

// The environment that preloads library into the viewer. Under the
// sanitizers their runtime must come first, which a preload breaks; the check
// is turned off there (leak reports stay on).
std::vector<std::string> preloading(const std::string &library);

// Sends keys or pointer actions through xdotool to the viewer's window.
void xdotool(const std::vector<std::string> &args);
