// globepack's commands, one row each: what `globepack NAME ...` runs.
#pragma once

#include <cstddef>
#include <string>

#include "command_line.h"

extern const CommandRow *const COMMANDS[];
extern const size_t COMMAND_COUNT;

// The command called name, or null.
const CommandRow *findCommand(const std::string &name);

// globepack's own usage, from the rows: each command's synopsis and what it
// does, and an example of each.
std::string globepackUsage();
