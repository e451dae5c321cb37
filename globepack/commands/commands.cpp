/*
 * Gathers the command rows into one table, which both the lookup by name and the usage text walk,
 * so a row added there reaches both, in table order.
 */
#include "commands.h"

#include <algorithm>
#include <iterator>

#include "build_command.h"
#include "list_command.h"
#include "render_command.h"
#include "web_command.h"

// The extern declarations in the header give these const objects external linkage, which const
// alone would deny them.
const CommandRow *const COMMANDS[] = {&BUILD_COMMAND, &LIST_COMMAND, &RENDER_COMMAND, &WEB_COMMAND};
const size_t COMMAND_COUNT = std::size(COMMANDS);

const CommandRow *findCommand(const std::string &name) {
  for (const CommandRow *command : COMMANDS) {
    if (name == command->name) {
      return command;
    }
  }
  return nullptr;
}

// text's lines after the first indented by indent spaces.
static std::string indentedAfterFirst(const std::string &text, size_t indent) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') {
      // A newline ending the text would leave trailing spaces, so callers add their own
      // afterwards.
      out += std::string(indent, ' ');
    }
  }
  return out;
}

std::string globepackUsage() {
  std::string usage, summaries, examples;
  size_t widest = 0;
  // The widest name must be known first: the padding below is an unsigned subtraction that would
  // wrap for a longer name.
  for (const CommandRow *command : COMMANDS) {
    widest = std::max(widest, std::string(command->name).size());
  }
  for (const CommandRow *command : COMMANDS) {
    usage += std::string(usage.empty() ? "usage: " : "       ") + commandSynopsis(*command) +
             "   (globepack " + command->name + " --help)\n";
    std::string name = command->name;
    // With widest 6, a five-letter name takes 2 + 5 + 4 = 11 columns, matching the indent of
    // widest + 5 for later lines.
    summaries += "  " + name + std::string(widest + 3 - name.size(), ' ') +
                 indentedAfterFirst(command->summary, widest + 5) + "\n";
    examples += std::string("  ") + command->briefExample + "\n";
  }
  return usage + "       globepack --version\n\n" + summaries + "\nexample:\n" + examples;
}
