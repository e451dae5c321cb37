// The manual page's option sections and the bash completion, made from the
// command and option tables at build time, so that they say what the help
// says.
#pragma once

#include <string>

// The manual's sections, one a command with options: ".SH BUILD OPTIONS",
// each option's name, value, help, details, range and default.
std::string manualOptionSections();

// A bash completion script for globepack: the commands, each command's
// options, the words an option takes and files where a file is meant.
std::string bashCompletion();
