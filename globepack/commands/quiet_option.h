// The row of -q, --quiet, the same in every command that shows its progress
// on standard error (progress.h).
#pragma once

#include "command_line.h"

// The row for a command whose options hold whether to be quiet in Field:
// quietOption<&BuildOptions::quiet>().
template <auto Field> constexpr OptionRow quietOption() {
  return {.name = "--quiet",
          .letter = "-q",
          .kind = ValueKind::Switch,
          .placeholder = "",
          .help = "no progress on standard error (on a terminal one line rewritten, each stage "
                  "with its percentage; elsewhere one line a stage); errors and warnings are "
                  "still said",
          .store = into<Field>()};
}
