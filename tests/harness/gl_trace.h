// The real program's GL calls, recorded by apitrace's GLX wrapper.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "viewer_run.h"

// Runs the viewer in workDir with args under the tracer, waits for its first
// frame, calls whileRunning (to send input), waits for the frames it causes
// and ends the program. Returns the calls in order, as `apitrace dump` prints
// them without their numbers: "glEnable(cap = GL_LIGHTING)". GLX calls other
// than glXSwapBuffers and the tracer's own fake calls are left out.
std::vector<std::string> traceViewer(const std::string &workDir,
                                     const std::vector<std::string> &args,
                                     const std::function<void(ViewerRun &)> &whileRunning = {});

// Replaces each block of sphere geometry (glBegin of a quad strip or a fan
// up to its glEnd, with only normals, texture coordinates and vertices
// inside) by one line "sphere: S strips of V vertices", so that a frame's
// calls can be compared as a short list.
std::vector<std::string> foldSphereGeometry(const std::vector<std::string> &calls);

// The calls from the first one that starts with first, up to and including
// the next that starts with last; empty if there is none.
std::vector<std::string> callsBetween(const std::vector<std::string> &calls,
                                      const std::string &first, const std::string &last,
                                      size_t from = 0);
