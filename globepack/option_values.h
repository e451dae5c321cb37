// The values of the commands' options, read whole or refused with a ToolError
// naming the option and the value: "--grid 7x: not a number".
#pragma once

#include <string>

// A finite decimal number, all of text.
double parseNumber(const std::string &option, const std::string &text);

// A whole number, all of text, within int.
int parseWholeNumber(const std::string &option, const std::string &text);
