/*
 * Turns a command's arguments into checked values, and prints that command's help, both from one
 * table of option rows. parseCommandLine first reads the words in order and stores each option's
 * value under its name, then runs the rows' own checks, then calls keepRelation for each row; what
 * it refuses leaves as a ToolError with a subject and a reason. Commands afterwards ask through
 * valueOf, textOf, numberOf and given, which look the name up in the same table and abort on one
 * it lacks. The result points to its CommandRow, so the table must outlive it.
 */
#include "command_line.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "sun_position.h"
#include "tool_error.h"

static const size_t HELP_WIDTH = 80;  // columns of the help's option lines
static const size_t HELP_COLUMN = 24; // where an option's help starts

// Names match whole and in exact case: "--grid=15" or a shortened name finds nothing, since a
// value has to be the next argument.
static const OptionRow *findOption(const CommandRow &command, const std::string &name) {
  for (size_t i = 0; i < command.optionCount; i++) {
    if (name == command.options[i].name) {
      return &command.options[i];
    }
  }
  return nullptr;
}

// For names written in the program itself: a miss stops the run at once, where a plain look-up
// would make it pass for an option that was not given.
static const OptionRow &knownOption(const CommandLine &line, const char *name) {
  const OptionRow *row = findOption(*line.command, name);
  if (row == nullptr) {
    // The commands ask only for their own options: a name not in the table is a typing slip.
    fprintf(stderr, "globepack: %s has no option %s\n", line.command->name, name);
    abort();
  }
  return *row;
}

// A null text gives an empty list, so rows without words need no test of their own.
static std::vector<std::string> wordsOf(const char *text) {
  std::vector<std::string> words;
  std::istringstream in(text != nullptr ? text : "");
  for (std::string word; in >> word;) {
    words.push_back(word);
  }
  return words;
}

// The first word is tested before the last, so one word stands alone ("a"), two give "a or b", and
// an empty list gives "".
std::string spokenList(const std::vector<std::string> &words) {
  std::string list;
  for (size_t i = 0; i < words.size(); i++) {
    list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  }
  return list;
}

// Unlike the C library's isdigit, this takes a negative char, such as a byte of UTF-8, without
// undefined behaviour.
static bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Moves at past the digits there; returns how many.
static size_t skipDigits(const std::string &text, size_t *at) {
  size_t first = *at;
  while (*at < text.size() && isDigit(text[*at])) {
    (*at)++;
  }
  return *at - first;
}

// Passes one sign at most: in "+-5" the minus is left standing, and the caller then finds no
// digits.
static void skipSign(const std::string &text, size_t *at) {
  if (*at < text.size() && (text[*at] == '+' || text[*at] == '-')) {
    (*at)++;
  }
}

// A decimal number, all of text: an optional sign, digits with an optional
// point, an optional exponent; no spaces, hexadecimal, infinity or NaN.
static bool readDecimal(const std::string &text, double *value) {
  // The text is walked by hand because strtod alone would take "0x10", "inf" or leading spaces,
  // and would stop quietly at trailing characters. In "1.5x" the walk ends at 3 of 4 characters,
  // so it is refused although strtod reads 1.5.
  size_t at = 0;
  skipSign(text, &at);
  size_t digits = skipDigits(text, &at);
  if (at < text.size() && text[at] == '.') {
    at++;
    digits += skipDigits(text, &at);
  }
  // Digits are counted on both sides of the point: "5." and ".5" pass, "." does not.
  if (digits == 0) {
    return false;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    at++;
    skipSign(text, &at);
    if (skipDigits(text, &at) == 0) {
      return false;
    }
  }
  // strtod does not clear errno, and a value out of range, such as 1e999, is told by it.
  errno = 0;
  *value = strtod(text.c_str(), nullptr);
  return at == text.size() && errno == 0 && std::isfinite(*value);
}

static bool readWholeNumber(const std::string &text, double *value) {
  size_t at = 0;
  skipSign(text, &at);
  if (skipDigits(text, &at) == 0 || at != text.size()) {
    return false;
  }
  errno = 0;
  long number = strtol(text.c_str(), nullptr, 10);
  *value = double(number);
  // A long may be wider than an int: 3000000000 fits one of 64 bits and is refused here by the
  // bounds; digits too many even for a long set errno.
  return errno == 0 && number >= INT_MIN && number <= INT_MAX;
}

// The separator a pair's placeholder shows between its two names: "x" in "WxH".
static char pairSeparator(const OptionRow &row) {
  // Capitals are the names, so the first other character is the separator: "WxH" gives 'x', "X,Y"
  // gives ','.
  for (const char *c = row.placeholder; *c != '\0'; c++) {
    if (*c < 'A' || *c > 'Z') {
      return *c;
    }
  }
  return ',';
}

// Text, Path and Switch values pass unread apart from the test for emptiness; the other kinds are
// parsed here, and their errors repeat the value as typed.
static OptionValue readValue(const OptionRow &row, const std::string &text) {
  OptionValue value;
  value.text = text;
  if (text.empty()) {
    throw ToolError{row.name, "the value is empty"};
  }
  std::string subject = std::string(row.name) + " " + text;
  std::vector<std::string> words = wordsOf(row.words);
  bool isWord = std::find(words.begin(), words.end(), text) != words.end();
  switch (row.kind) {
  case ValueKind::Switch:
  case ValueKind::Path:
  case ValueKind::Text:
    break;
  case ValueKind::Number:
    if (!readDecimal(text, &value.numbers[0])) {
      throw ToolError{subject, "not a number"};
    }
    break;
  case ValueKind::WholeNumber:
    if (!readWholeNumber(text, &value.numbers[0])) {
      throw ToolError{subject, "not a whole number"};
    }
    break;
  case ValueKind::NumberPair: {
    char separator = pairSeparator(row);
    // The first separator splits the pair. With nothing after it, as in "4x", the second half is
    // empty and readDecimal refuses it for want of digits.
    size_t at = text.find(separator);
    if (at == std::string::npos || !readDecimal(text.substr(0, at), &value.numbers[0]) ||
        !readDecimal(text.substr(at + 1), &value.numbers[1])) {
      throw ToolError{subject, std::string("needs two numbers: A") + separator + "B"};
    }
    break;
  }
  case ValueKind::Word:
    if (!isWord) {
      throw ToolError{subject, "not " + spokenList(words)};
    }
    break;
  case ValueKind::WordOrNumber:
    // For a word the numbers stay 0, so a reader must look at isNumber before using them.
    value.isNumber = !isWord;
    if (!isWord && !readDecimal(text, &value.numbers[0])) {
      words.push_back("a number");
      throw ToolError{subject, "not " + spokenList(words)};
    }
    break;
  case ValueKind::Time:
    if (!parseUtcTime(text, &value.time)) {
      throw ToolError{subject, "not a time: give UTC as YYYY-MM-DDTHH:MM[:SS]Z, or now"};
    }
    break;
  }
  return value;
}

static std::string nameAndPlaceholder(const OptionRow &row) {
  return row.kind == ValueKind::Switch ? row.name : std::string(row.name) + " " + row.placeholder;
}

// Both sides of a relation are judged by presence in line.values alone, so this may run only once
// the whole line has been read.
static void keepRelation(const OptionRow &row, const CommandLine &line) {
  const OptionRelation &relation = row.relation;
  bool here = line.values.count(row.name) != 0;
  bool other = relation.other != nullptr && line.values.count(relation.other) != 0;
  std::string why = relation.reason != nullptr ? relation.reason : "";
  switch (relation.rule) {
  case OptionRule::None:
    break;
  case OptionRule::Required:
    if (!here) {
      throw ToolError{line.command->name, nameAndPlaceholder(row) + " is required"};
    }
    break;
  case OptionRule::Needs:
    if (here && !other) {
      throw ToolError{row.name, "needs " + nameAndPlaceholder(knownOption(line, relation.other)) +
                                    (why.empty() ? "" : ": " + why)};
    }
    break;
  case OptionRule::Excludes:
    if (here && other) {
      throw ToolError{row.name, why.empty() ? std::string("not with ") + relation.other : why};
    }
    break;
  }
}

CommandLine parseCommandLine(const CommandRow &command, const std::vector<std::string> &args) {
  CommandLine line;
  line.command = &command;
  std::string name = command.name;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string &word = args[i];
    if (word.empty()) {
      throw ToolError{"\"\"", "an empty argument"};
    }
    if (word[0] != '-') {
      // Empty arguments were refused above, so an operand that is not empty means one was already
      // taken.
      if (command.operand == nullptr || !line.operand.empty()) {
        throw ToolError{word, command.operand == nullptr
                                  ? "unexpected argument (options start with -)"
                                  : "unexpected argument (globepack " + name + " takes one " +
                                        command.operand + ")"};
      }
      line.operand = word;
      continue;
    }
    const OptionRow *row = findOption(command, word);
    if (row == nullptr) {
      throw ToolError{word, "unknown option (globepack " + name + " --help lists them)"};
    }
    if (line.values.count(word) != 0) {
      throw ToolError{word, "given twice"};
    }
    OptionValue value;
    if (row->kind != ValueKind::Switch) {
      if (i + 1 == args.size()) {
        throw ToolError{word, "needs a value"};
      }
      // The next argument is taken whatever it looks like, so a negative number, or a file whose
      // name starts with a dash, can be a value.
      value = readValue(*row, args[++i]);
    }
    line.values[word] = value;
  }
  // Checks and relations once the whole line is read, so that the order of
  // the options never matters.
  for (size_t i = 0; i < command.optionCount; i++) {
    const OptionRow &row = command.options[i];
    auto value = line.values.find(row.name);
    // The check runs only for an option that was given, so a problem below implies that
    // value->second exists.
    std::string problem =
        row.check != nullptr && value != line.values.end() ? row.check(value->second, line) : "";
    if (!problem.empty()) {
      throw ToolError{
          row.kind == ValueKind::Text ? row.name : row.name + (" " + value->second.text), problem};
    }
  }
  if (command.operand != nullptr && line.operand.empty()) {
    throw ToolError{name, std::string("needs a ") + command.operand};
  }
  for (size_t i = 0; i < command.optionCount; i++) {
    keepRelation(command.options[i], line);
  }
  return line;
}

bool asksForHelp(const CommandRow &command, const std::vector<std::string> &args) {
  for (size_t i = 0; i < args.size(); i++) {
    if (args[i] == "--help" || args[i] == "-h") {
      return true;
    }
    // An unknown option skips nothing here: whether it takes a value cannot be told, and the
    // parser will refuse it later.
    const OptionRow *row = findOption(command, args[i]);
    if (row != nullptr && row->kind != ValueKind::Switch) {
      i++; // a value that happens to read "--help" is a value
    }
  }
  return false;
}

// text's words in lines of at most width columns, each after indent spaces.
static std::string wrapped(const std::string &text, size_t indent, size_t width) {
  std::string out, lineSoFar;
  for (const std::string &word : wordsOf(text.c_str())) {
    // The 1 is the space before the word. With indent 24 and width 80 a line holds 56 characters
    // of text; a longer word gets a line to itself, unbroken.
    if (!lineSoFar.empty() && indent + lineSoFar.size() + 1 + word.size() > width) {
      out += std::string(indent, ' ') + lineSoFar + "\n";
      lineSoFar.clear();
    }
    lineSoFar += (lineSoFar.empty() ? "" : " ") + word;
  }
  return lineSoFar.empty() ? out : out + std::string(indent, ' ') + lineSoFar + "\n";
}

std::string commandSynopsis(const CommandRow &command) {
  std::string synopsis = std::string("globepack ") + command.name;
  if (command.operand != nullptr) {
    synopsis += std::string(" ") + command.operand;
  }
  bool optional = false;
  for (size_t i = 0; i < command.optionCount; i++) {
    const OptionRow &row = command.options[i];
    if (row.relation.rule == OptionRule::Required) {
      synopsis += " " + nameAndPlaceholder(row);
    } else {
      optional = true;
    }
  }
  return optional ? synopsis + " [options]" : synopsis;
}

std::string commandHelp(const CommandRow &command) {
  std::string help = "usage: " + commandSynopsis(command) + "\n\n" + command.description;
  if (command.optionCount > 0) {
    help += "\n";
  }
  for (size_t i = 0; i < command.optionCount; i++) {
    const OptionRow &row = command.options[i];
    std::string lead = "  " + nameAndPlaceholder(row);
    std::string text = wrapped(row.help, HELP_COLUMN, HELP_WIDTH);
    // The lead overwrites the indentation of the first help line when at least two spaces remain
    // after it. "  --grid DEGREES" is 16 characters and leaves 8; a lead of 23 or more gets its
    // own line above the help.
    if (lead.size() + 1 < HELP_COLUMN) {
      text.replace(0, lead.size(), lead);
    } else {
      text = lead + "\n" + text;
    }
    help += text;
  }
  if (*command.notes != '\0') {
    help += std::string("\n") + command.notes;
  }
  return help + "\nexample:\n" + command.example;
}

const OptionValue *valueOf(const CommandLine &line, const char *name) {
  // Called for its abort alone, so that a misspelt name shows up even on lines where the option
  // was not given.
  knownOption(line, name);
  auto value = line.values.find(name);
  // The pointer leads into line's own map and is good only as long as line lives.
  return value == line.values.end() ? nullptr : &value->second;
}

std::string textOf(const CommandLine &line, const char *name) {
  const OptionValue *value = valueOf(line, name);
  return value != nullptr ? value->text : "";
}

// The fallback stands only for an option not given: a WordOrNumber given as a word yields 0.
double numberOf(const CommandLine &line, const char *name, double fallback, bool second) {
  const OptionValue *value = valueOf(line, name);
  return value != nullptr ? value->numbers[second ? 1 : 0] : fallback;
}

bool given(const CommandLine &line, const char *name) {
  return valueOf(line, name) != nullptr;
}
