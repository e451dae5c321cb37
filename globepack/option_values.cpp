/*
 * Both parsers convert with the C library and then check where it stopped, so that 7x is refused
 * at the x.
 */
#include "option_values.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "tool_error.h"

double parseNumber(const std::string &option, const std::string &text) {
  char *end = nullptr;
  errno = 0;
  double value = strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value)) {
    throw ToolError{option + " " + text, "not a number"};
  }
  return value;
}

int parseWholeNumber(const std::string &option, const std::string &text) {
  char *end = nullptr;
  errno = 0;
  long value = strtol(text.c_str(), &end, 10);
  // Where long is wider than int, 3000000000 converts without an error, so the int bounds are
  // tested separately.
  if (text.empty() || *end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX) {
    throw ToolError{option + " " + text, "not a whole number"};
  }
  return int(value);
}
