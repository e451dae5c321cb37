/*
 * Brings up the viewer as a child process and ties it to its X window. startViewer settles the
 * name the program runs under, starts it, waits for its ready line and then looks for a window
 * whose title is that same name. Input sent afterwards through xdotool goes wherever its arguments
 * or the focus direct it.
 */
#include "viewer_run.h"

#include <filesystem>

#ifndef GLOBEVIEW_PATH
#error "GLOBEVIEW_PATH must name the built program"
#endif

std::string viewerPath() {
  return GLOBEVIEW_PATH;
}

bool startViewer(ViewerRun &run, const std::string &workDir, const std::vector<std::string> &args,
                 const std::string &invocation, const std::vector<std::string> &extraEnv) {
  run.workDir = workDir;
  run.invocation = invocation.empty() ? viewerPath() : invocation;
  // The name "bin/view" gets a link at workDir/bin/view; an absolute path, or a name without a
  // slash, gets none.
  if (!invocation.empty() && invocation[0] != '/' && invocation.find('/') != std::string::npos) {
    // A relative invocation name must resolve in the working directory.
    std::filesystem::path link = std::filesystem::path(workDir) / invocation;
    // Failures of the next two calls are let pass: create_symlink has no error code and throws if
    // the path is still taken or its folder is missing.
    std::error_code ignored;
    std::filesystem::create_directories(link.parent_path(), ignored);
    std::filesystem::remove(link, ignored);
    std::filesystem::create_symlink(viewerPath(), link);
  }
  std::vector<std::string> argv = {run.invocation};
  argv.insert(argv.end(), args.begin(), args.end());
  startProcess(run.process, argv, workDir, extraEnv);
  if (!waitForOutput(run.process, "Ready!\n", 20000)) {
    return false;
  }
  run.window = findWindowByTitle(run.invocation, 10000);
  if (run.window != 0) {
    noteWindowOwner(run.window, run.process.pid);
    // With no window manager the program's window lands at (-1, -1), and the
    // server only hands out pictures of windows wholly on screen.
    moveWindowOnScreen(run.window);
  }
  return run.window != 0;
}

std::vector<std::string> preloading(const std::string &library) {
  return {"LD_PRELOAD=" + library, "ASAN_OPTIONS=verify_asan_link_order=0"};
}

void xdotool(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  runCommand(argv);
}
