// globepack's command lines, read one way for every command: each command is
// a row of the command table with its own table of options (name, kind of
// value, help, checks), and the parser, its errors and the help are made
// from those rows.
#pragma once

#include <cstddef>
#include <ctime>
#include <map>
#include <string>
#include <vector>

// What an option's value must look like. Each kind refuses a value in one
// wording, whichever option it belongs to.
enum class ValueKind {
  Switch,       // no value: given or not
  Path,         // a file's name
  Text,         // any text
  Number,       // a decimal number: 7.5, -2, 1e3
  WholeNumber,  // a decimal whole number within int
  NumberPair,   // two numbers joined by the placeholder's separator ("WxH", "X,Y")
  Word,         // one of the row's words
  WordOrNumber, // one of the row's words, or a number
  Time,         // a moment: UTC as YYYY-MM-DDTHH:MM[:SS]Z, or now
};

// A value as its kind reads it.
struct OptionValue {
  std::string text;           // as given
  double numbers[2] = {0, 0}; // for the kinds of numbers (a pair fills both)
  bool isNumber = false;      // a number was given (for WordOrNumber)
  time_t time = 0;            // for Time, UTC
};

struct CommandLine;

enum class OptionRule {
  None,
  Required, // the command cannot run without it
  Needs,    // it means nothing without `other`
  Excludes, // it cannot stand beside `other`
};

// How an option stands to the others, and why (said after the rule's own
// words; for Excludes, in place of them).
struct OptionRelation {
  OptionRule rule = OptionRule::None;
  const char *other = nullptr;
  const char *reason = nullptr;
};

// Why its option cannot take value, or "" when it can. It sees the whole
// line, for limits that hang on another option. The error then reads
// "OPTION VALUE: REASON" ("OPTION: REASON" for a text, which may be long).
using OptionCheck = std::string (*)(const OptionValue &value, const CommandLine &line);

struct OptionRow {
  const char *name; // "--grid"
  ValueKind kind;
  const char *placeholder;     // the value's name in the help ("DEGREES"); "" for a switch
  const char *help;            // one paragraph, wrapped as it is printed
  OptionCheck check = nullptr; // null when every value of its kind will do
  OptionRelation relation = {};
  const char *words = nullptr; // for Word and WordOrNumber, space-separated: "auto none"
};

struct CommandRow {
  const char *name;         // "build"
  const char *operand;      // the one argument that is not an option ("FILE"), or null
  const char *summary;      // what it does, for globepack's own usage; lines after the first
                            // are indented there
  const char *description;  // its help's paragraphs before the options, wrapped as written
  const char *notes;        // after the options, or ""
  const char *example;      // its help's example lines
  const char *briefExample; // one line for globepack's own usage
  const OptionRow *options;
  size_t optionCount;
  bool usesImages;                     // libvips is started before it runs
  int (*run)(const CommandLine &line); // returns the exit status; fails by ToolError
};

// A command's arguments as read by its table.
struct CommandLine {
  const CommandRow *command = nullptr;
  std::string operand;                       // "" when the command takes none
  std::map<std::string, OptionValue> values; // the options given, by name
};

// Reads args (those after the command's name) by the command's table: every
// option known and given once, each value of its kind and passing its row's
// check, the operand present, and the relations kept. Throws a ToolError
// ("globepack: SUBJECT: REASON") on the first thing wrong.
CommandLine parseCommandLine(const CommandRow &command, const std::vector<std::string> &args);

// True when --help or -h stands anywhere an option could (not as a value).
bool asksForHelp(const CommandRow &command, const std::vector<std::string> &args);

// The command's help, as `globepack COMMAND --help` prints it.
std::string commandHelp(const CommandRow &command);

// The line that starts the command's help: "usage: globepack build -o FILE ...".
std::string commandSynopsis(const CommandRow &command);

// The option's value, or null when it was not given. name must be one of
// the command's options (anything else is a slip in globepack itself).
const OptionValue *valueOf(const CommandLine &line, const char *name);

// The option's text, or "" when it was not given.
std::string textOf(const CommandLine &line, const char *name);

// The first (or, when second, the second) number of the option's value, or
// fallback when it was not given.
double numberOf(const CommandLine &line, const char *name, double fallback, bool second = false);

// Whether the option was given.
bool given(const CommandLine &line, const char *name);

// The words as a sentence lists them: "a, b or c".
std::string spokenList(const std::vector<std::string> &words);
