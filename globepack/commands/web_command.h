// `globepack web`: the compact form of a data file for the web page.
#pragma once

#include "command_line.h"

// Its options, help and run: writes the compact form (web_form.h).
extern const CommandRow WEB_COMMAND;
