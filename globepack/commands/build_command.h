// `globepack build`: a data file from ordinary images.
#pragma once

#include "command_line.h"

// Its options, help and run: writes the file, or fails by a ToolError.
extern const CommandRow BUILD_COMMAND;
