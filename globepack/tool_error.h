// The one way globepack fails: a subject (a file or an option) and a reason,
// printed as "globepack: SUBJECT: REASON".
#pragma once

#include <string>

struct ToolError {
  std::string subject;
  std::string reason;
};
