// `globepack render`: a picture of a data file as the viewer would show it,
// drawn by the viewer's own set-up and frame code in a windowless GL context.
#pragma once

#include "command_line.h"

// Its options, help and run: writes the picture; the exit status is 1 when
// the file is not clean.
extern const CommandRow RENDER_COMMAND;
