// globepack's commands as cases of a table test, one a row of its command
// table, for the tests that walk the tables (they link globepack_core).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "commands.h"

struct CommandCase {
  std::string name;
  const CommandRow *command;
};

inline void PrintTo(const CommandCase &c, std::ostream *os) {
  *os << c.name;
}

inline std::vector<CommandCase> everyCommand() {
  std::vector<CommandCase> cases;
  for (size_t i = 0; i < COMMAND_COUNT; i++) {
    cases.push_back({COMMANDS[i]->name, COMMANDS[i]});
  }
  return cases;
}
