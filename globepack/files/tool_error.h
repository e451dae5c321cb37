// The one way globepack fails: a subject (a file or an option) and a reason,
// printed as "globepack: SUBJECT: REASON".
#pragma once

#include <string>

struct ToolError {
  std::string subject;
  std::string reason;
};

// A subject (a file name, an option) as a terminal may show it: control
// characters, direction controls and bytes that are not UTF-8 escaped (\n,
// \x1b, \u202e), a backslash doubled, an empty one shown as "", and a very
// long one cut to its start and end around "…".
std::string shownSubject(const std::string &subject);

// The line "globepack: SUBJECT: REASON\n", both shown as shownSubject shows
// a subject (a reason may be longer before it is cut).
std::string toolErrorLine(const std::string &subject, const std::string &reason);
