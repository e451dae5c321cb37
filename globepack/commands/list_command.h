// `globepack list`: what the viewer will make of a data file, slot by slot.
#pragma once

#include "command_line.h"

// Its help and run: prints the report; the exit status is 1 when the file is not clean.
extern const CommandRow LIST_COMMAND;
