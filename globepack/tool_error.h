// The one way globepack fails: a subject (a file or an option) and a reason,
// printed as "globepack: SUBJECT: REASON".
#pragma once

#include <string>

struct ToolError {
  std::string subject;
  std::string reason;
};

// The line "globepack: SUBJECT: REASON\n" as a terminal may show it: control
// characters, direction controls and bytes that are not UTF-8 escaped (\n,
// \x1b, \u202e), a backslash doubled, an empty subject shown as "", and a
// very long subject or reason cut to its start and end around "…".
std::string toolErrorLine(const std::string &subject, const std::string &reason);
