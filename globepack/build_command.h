// `globepack build`: a data file from ordinary images.
#pragma once

#include <string>
#include <vector>

// Parses the command's arguments (those after "build") and writes the file.
// Returns the exit status; errors are printed as "globepack: SUBJECT: REASON".
int runBuild(const std::vector<std::string> &args);

// True when the arguments ask for build's help (--help or -h where an option could stand).
bool asksForHelp(const std::vector<std::string> &args);

extern const char BUILD_USAGE[];
