/*
 * Runs the viewer with apitrace's wrapper preloaded and turns the dumped trace into a list with
 * one string a call, which foldSphereGeometry and callsBetween then shorten. Calls are recognised
 * by their text alone, so the prefixes here have to match the spelling of `apitrace dump`.
 */
#include "gl_trace.h"

#include <chrono>
#include <sstream>
#include <thread>

#ifndef APITRACE_WRAPPER
#define APITRACE_WRAPPER "/usr/lib/x86_64-linux-gnu/apitrace/wrappers/glxtrace.so"
#endif

std::vector<std::string> traceViewer(const std::string &workDir,
                                     const std::vector<std::string> &args,
                                     const std::function<void(ViewerRun &)> &whileRunning) {
  std::string traceFile = workDir + "/calls.trace";
  ViewerRun run;
  // Preloaded rather than run through `apitrace trace`, which would not pass
  // SIGTERM on; the wrapper flushes the trace when the program gets it.
  std::vector<std::string> environment = preloading(APITRACE_WRAPPER);
  environment.push_back("TRACE_FILE=" + traceFile);
  if (!startViewer(run, workDir, args, "", environment)) {
    // The failure comes back as the only "call", so a test that compares the list prints the
    // viewer's output.
    return {"viewer did not start: " + run.process.output};
  }
  // Taken before any input is sent, so that grabChanged has the old picture to compare with.
  Image before = grabSettled(run.window);
  if (whileRunning) {
    whileRunning(run);
    grabChanged(run.window, before); // the first frame drawn for the input is in the trace
    grabSettled(run.window);         // and the last one, when the input takes several
  }
  stopProcess(run.process);
  std::string dump;
  runCommand({"apitrace", "dump", "--color=never", traceFile}, &dump);
  std::vector<std::string> calls;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    size_t space = line.find(' ');
    // A call's line starts with its number: "12 glEnable(cap = GL_LIGHTING)" is cut after the
    // space at index 2. Lines that start otherwise are dropped.
    if (line.empty() || !isdigit(static_cast<unsigned char>(line[0])) ||
        space == std::string::npos) {
      continue;
    }
    std::string call = line.substr(space + 1);
    bool glx = call.rfind("glX", 0) == 0 && call.rfind("glXSwapBuffers", 0) != 0;
    bool fake = call.find("// fake") != std::string::npos;
    if (!glx && !fake) {
      calls.push_back(call);
    }
  }
  return calls;
}

static bool startsWith(const std::string &s, const char *prefix) {
  return s.rfind(prefix, 0) == 0;
}

// Gathers neighbouring blocks into one run, from i to end. Two blocks of 82 vertices each become
// "sphere: 2 strips of 82 vertices"; if the numbers differ, the line says "mixed".
std::vector<std::string> foldSphereGeometry(const std::vector<std::string> &calls) {
  std::vector<std::string> folded;
  size_t i = 0;
  while (i < calls.size()) {
    size_t strips = 0, vertices = 0, end = i;
    bool uniform = true;
    while (end < calls.size() && (startsWith(calls[end], "glBegin(mode = GL_QUAD_STRIP)") ||
                                  startsWith(calls[end], "glBegin(mode = GL_TRIANGLE_FAN)"))) {
      size_t j = end + 1, stripVertices = 0;
      while (j < calls.size() &&
             (startsWith(calls[j], "glNormal3f") || startsWith(calls[j], "glTexCoord2f") ||
              startsWith(calls[j], "glVertex3f"))) {
        stripVertices += startsWith(calls[j], "glVertex3f");
        j++;
      }
      // A block that holds another call or is cut off by the end of the list is not folded. end
      // stays at its glBegin, so the blocks before it still fold and its calls are copied one by
      // one.
      if (j == calls.size() || calls[j] != "glEnd()") {
        break;
      }
      if (strips > 0 && stripVertices != vertices) {
        uniform = false;
      }
      vertices = stripVertices;
      strips++;
      end = j + 1;
    }
    if (strips == 0) {
      folded.push_back(calls[i++]);
      continue;
    }
    std::ostringstream line;
    line << "sphere: " << strips << " strips of " << (uniform ? std::to_string(vertices) : "mixed")
         << " vertices";
    folded.push_back(line.str());
    i = end;
  }
  return folded;
}

// The search for last starts at the first match itself, so a call that fits both prefixes gives a
// list of one. If first is found but last never follows, the result is empty.
std::vector<std::string> callsBetween(const std::vector<std::string> &calls,
                                      const std::string &first, const std::string &last,
                                      size_t from) {
  for (size_t i = from; i < calls.size(); i++) {
    if (startsWith(calls[i], first.c_str())) {
      for (size_t j = i; j < calls.size(); j++) {
        if (startsWith(calls[j], last.c_str())) {
          return std::vector<std::string>(calls.begin() + long(i), calls.begin() + long(j) + 1);
        }
      }
      return {};
    }
  }
  return {};
}
