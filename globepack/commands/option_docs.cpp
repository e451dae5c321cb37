/*
 * Turns the command and option tables into two texts: roff sections for a manual page and a bash
 * completion script. Both walk COMMANDS in order, so a row added to a table reaches both without a
 * change here. For the manual, each option becomes one escaped paragraph; for the completion, each
 * command's options are sorted by the value they take and written as one case branch of a fixed
 * script.
 */
#include "option_docs.h"

#include <cctype>

#include "commands.h"

// Text as roff shows it literally: backslashes and minus signs escaped, no
// line starting with a control character.
static std::string roff(const std::string &text) {
  std::string out;
  for (char c : text) {
    out += c == '\\' ? "\\e" : c == '-' ? "\\-" : std::string(1, c);
  }
  // A dot or apostrophe at the start would make roff read the line as a request. The zero-width \&
  // in front keeps it text: ".png" becomes "\&.png".
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
    out.insert(0, "\\&");
  }
  return out;
}

static std::string upper(std::string text) {
  for (char &c : text) {
    // toupper is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the cast.
    c = char(toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

static std::string optionParagraph(const OptionRow &row) {
  // .BI sets its arguments alternately bold and italic and joins them without a space, so the
  // space before the placeholder sits inside the quotes.
  std::string lead = row.kind == ValueKind::Switch
                         ? ".B " + roff(spellings(row))
                         : ".BI " + roff(spellings(row)) + " \" " + roff(row.placeholder) + "\"";
  std::string text = row.help;
  // Nothing is put between help and details, so the details must bring their own leading space.
  if (row.details != nullptr) {
    text += row.details;
  }
  std::string facts = rangeAndDefault(row);
  if (!facts.empty()) {
    text += " (" + facts + ")";
  }
  // .TP takes the next line as the tag and what follows as the indented body, so the lead needs a
  // line to itself.
  return ".TP\n" + lead + "\n" + roff(text) + "\n";
}

std::string manualOptionSections() {
  std::string sections;
  for (size_t i = 0; i < COMMAND_COUNT; i++) {
    const CommandRow &command = *COMMANDS[i];
    // A heading with no options under it would be left in the manual otherwise.
    if (command.optionCount == 0) {
      continue;
    }
    sections += ".SH " + upper(command.name) + " OPTIONS\n";
    for (size_t j = 0; j < command.optionCount; j++) {
      sections += optionParagraph(command.options[j]);
    }
  }
  return sections;
}

static std::string joined(const std::vector<std::string> &words, const char *between = " ") {
  std::string out;
  for (const std::string &word : words) {
    out += (out.empty() ? "" : between) + word;
  }
  return out;
}

std::string bashCompletion() {
  std::vector<std::string> commandNames;
  std::string cases;
  for (size_t i = 0; i < COMMAND_COUNT; i++) {
    const CommandRow &command = *COMMANDS[i];
    commandNames.push_back(command.name);
    // --help is in no option table here, so each command's list starts with it.
    std::vector<std::string> options = {"--help"}, paths, others;
    std::string wordCases;
    for (size_t j = 0; j < command.optionCount; j++) {
      const OptionRow &row = command.options[j];
      options.push_back(row.name);
      if (row.letter != nullptr) {
        options.push_back(row.letter);
      }
      // A switch lands in none of the three groups: it takes no value, so the script leaves words
      // empty after it and goes on to offer options or operands.
      if (row.kind == ValueKind::Path) {
        paths.push_back(row.name);
      } else if (row.words != nullptr) {
        // The words stand in single quotes in the script, so they must not contain one.
        wordCases += "    " + std::string(row.name) + ") words='" + row.words + "' ;;\n";
      } else if (row.kind != ValueKind::Switch) {
        others.push_back(row.name);
      }
    }
    cases += "  " + std::string(command.name) + ")\n    options='" + joined(options) + "'\n" +
             "    operands=" + (command.operand != nullptr ? "files" : "none") + "\n" +
             "    case $option in\n" + wordCases;
    // With no names the branch would be a bare ")", a syntax error in bash.
    if (!paths.empty()) {
      cases += "    " + joined(paths, "|") + ") words=files ;;\n";
    }
    if (!others.empty()) {
      cases += "    " + joined(others, "|") + ") words=none ;;\n";
    }
    cases += "    esac\n    ;;\n";
  }
  std::string names = joined(commandNames);
  // The script first settles option and value, then the command's branch sets words: "files"
  // completes paths, "none" offers nothing, a list is offered as it stands, and empty falls
  // through to options or operands. With --size=5 as one word, option is --size and value is 5;
  // split by bash, 5 follows "=" and the option is two words back.
  return "# bash completion for globepack, made from its option tables.\n"
         "_globepack() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  COMPREPLY=()\n"
         "  if [[ $COMP_CWORD -eq 1 ]]; then\n"
         "    COMPREPLY=($(compgen -W '" +
         names +
         " --help --version' -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  local option=$prev value=$cur options='' operands=none words=''\n"
         "  if [[ $cur == --*=* ]]; then\n"
         "    option=${cur%%=*} value=${cur#*=}\n"
         "  elif [[ $prev == = && $COMP_CWORD -gt 2 ]]; then\n"
         "    option=${COMP_WORDS[COMP_CWORD-2]}  # bash splits --name=value at the =\n"
         "  elif [[ $cur == = ]]; then\n"
         "    option=$prev value=''\n"
         "  elif [[ $prev == -- ]] || [[ $prev != -* ]]; then\n"
         "    option=''\n"
         "  fi\n"
         "  case ${COMP_WORDS[1]} in\n" +
         cases +
         "  *) return ;;\n"
         "  esac\n"
         "  if [[ $words == files ]]; then\n"
         "    COMPREPLY=($(compgen -f -- \"$value\"))\n"
         "  elif [[ $words == none ]]; then\n"
         "    return\n"
         "  elif [[ -n $words ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$words\" -- \"$value\"))\n"
         "  elif [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
         "  elif [[ $operands == files ]]; then\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _globepack globepack\n";
}
