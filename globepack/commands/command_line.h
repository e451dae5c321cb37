// globepack's command lines, read one way for every command: each command is
// a row of the command table with its own table of options (name, kind of
// value, help, default, range, checks), read by glibc's getopt_long as the
// rows describe them, so that every form scripts use is taken: --name=value,
// -oFILE, "--" ending the options. The help, the manual page's option
// sections and the shell completion are made from the same rows. Each row
// binds its option to a field of the command's options struct (or a setter),
// so a command reads its options as a struct, never by name, and a wrong
// name fails to compile.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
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
  double numbers[2] = {0, 0}; // for the kinds of numbers (a pair fills both; a time, the first)
  bool isNumber = false;      // a number was given (for WordOrNumber)
  time_t time = 0;            // for Time, UTC
};

// Where a row puts its value: a field of its command's options struct or a
// setter taking that struct, as into<> makes it; owner tells the structs apart.
struct OptionStore {
  void (*write)(void *options, const OptionValue &value) = nullptr;
  const void *owner = nullptr;
};

template <class Options> inline constexpr char OPTIONS_OWNER = 0;

template <class Member> struct MemberOf;
template <class Options, class Field> struct MemberOf<Field Options::*> {
  using Owner = Options;
  using Type = Field;
};

template <class Setter> struct SetterOf;
template <class Options> struct SetterOf<void (*)(Options &, const OptionValue &)> {
  using Owner = Options;
};

template <class Field> void storeValue(Field &field, const OptionValue &value) {
  if constexpr (std::is_same_v<Field, bool>) {
    field = true; // a switch given
  } else if constexpr (std::is_same_v<Field, std::string>) {
    field = value.text;
  } else if constexpr (std::is_same_v<Field, std::vector<std::string>>) {
    field.push_back(value.text);
  } else if constexpr (std::is_arithmetic_v<Field>) {
    field = Field(value.numbers[0]);
  } else if constexpr (std::is_array_v<Field>) {
    field[0] = std::remove_extent_t<Field>(value.numbers[0]);
    field[1] = std::remove_extent_t<Field>(value.numbers[1]);
  } else {
    field.emplace(); // an optional: given
    storeValue(*field, value);
  }
}

template <auto Target> void writeOption(void *options, const OptionValue &value) {
  if constexpr (std::is_member_object_pointer_v<decltype(Target)>) {
    using Owner = typename MemberOf<decltype(Target)>::Owner;
    storeValue(static_cast<Owner *>(options)->*Target, value);
  } else {
    using Owner = typename SetterOf<decltype(Target)>::Owner;
    Target(*static_cast<Owner *>(options), value);
  }
}

// The row's store: into<&BuildOptions::base> (a field of a kind storeValue
// takes) or into<setBaseFormat> (void setBaseFormat(BuildOptions &, const
// OptionValue &)).
template <auto Target> constexpr OptionStore into() {
  if constexpr (std::is_member_object_pointer_v<decltype(Target)>) {
    return {writeOption<Target>, &OPTIONS_OWNER<typename MemberOf<decltype(Target)>::Owner>};
  } else {
    return {writeOption<Target>, &OPTIONS_OWNER<typename SetterOf<decltype(Target)>::Owner>};
  }
}

// Why its option cannot take value, or "" when it can. It sees the command's
// options as read (defaults and every value given), for limits that hang on
// another option. The error then reads "OPTION VALUE: REASON" ("OPTION:
// REASON" for a text, which may be long). checkBy<> makes one of
// std::string f(const OptionValue &) or of std::string f(const OptionValue &,
// const SomeOptions &).
using OptionCheck = std::string (*)(const OptionValue &value, const void *options);

template <class Check> struct CheckOf;
template <> struct CheckOf<std::string (*)(const OptionValue &)> { using Owner = void; };
template <class Options> struct CheckOf<std::string (*)(const OptionValue &, const Options &)> {
  using Owner = Options;
};

template <auto Check> std::string checkOption(const OptionValue &value, const void *options) {
  using Owner = typename CheckOf<decltype(Check)>::Owner;
  if constexpr (std::is_void_v<Owner>) {
    return Check(value);
  } else {
    return Check(value, *static_cast<const Owner *>(options));
  }
}

template <auto Check> constexpr OptionCheck checkBy = checkOption<Check>;

// A row's default: a number, two numbers (a pair) or a word, as its kind
// reads it. The help and the manual print it; the options struct starts
// with it.
struct OptionDefault {
  const char *word = nullptr;
  double numbers[2] = {0, 0};
  int count = 0; // of numbers: 0 for a word or none

  constexpr OptionDefault() {}
  constexpr OptionDefault(const char *text) : word(text) {}
  constexpr OptionDefault(double number) : numbers{number, 0}, count(1) {}
  constexpr OptionDefault(double first, double second) : numbers{first, second}, count(2) {}
  constexpr bool given() const { return word != nullptr || count > 0; }
};

// The numbers a row takes, ends included (each of a pair's two); a value
// within single precision of an end is taken, as the viewer's floats hold it.
struct OptionRange {
  double low = 0, high = 0;
  bool given = false;

  constexpr OptionRange() {}
  constexpr OptionRange(double from, double to) : low(from), high(to), given(true) {}
};

enum class OptionRule {
  None,
  Required, // the command cannot run without it
  Needs,    // it means nothing without `other`
  Excludes, // it cannot stand beside `other`
};

// How an option stands to another, named by that option's store, and why
// (said after the rule's own words; for Excludes, in place of them).
struct OptionRelation {
  OptionRule rule = OptionRule::None;
  OptionStore other = {};
  const char *reason = nullptr;
};

struct OptionRow {
  const char *name;             // "--grid", or "-o" for a letter
  const char *letter = nullptr; // the same option as one letter too ("-q" for "--quiet"), or null
  ValueKind kind;               //
  const char *placeholder;      // the value's name in the help ("DEGREES"); "" for a switch
  const char *help;             // one paragraph, wrapped as it is printed
  OptionStore store;            // where the value goes
  OptionDefault byDefault = {};
  OptionRange range = {};
  OptionCheck check = nullptr; // null when every value of its kind (and range) will do
  OptionRelation relation = {};
  const char *words = nullptr;   // for Word and WordOrNumber, space-separated: "auto none"
  const char *details = nullptr; // said after the help in the manual page only, or null
  bool repeats = false;          // may be given again, each value stored in turn (once a band)
};

struct CommandLine;

struct CommandRow {
  const char *name;         // "build"
  const char *operand;      // the arguments that are not options ("FILE"), or null
  bool severalOperands;     // one operand or more
  OptionStore operands;     // where each operand goes
  const char *summary;      // what it does, for globepack's own usage; lines after the first
                            // are indented there
  const char *description;  // its help's paragraphs before the options, wrapped as written
  const char *notes;        // after the options, or ""
  const char *example;      // its help's example lines
  const char *briefExample; // one line for globepack's own usage
  const OptionRow *options; //
  size_t optionCount;       //
  bool usesImages;          // libvips is started before it runs
  int (*run)(const CommandLine &line); // returns the exit status; fails by ToolError
};

// A command's arguments as read by its table, each value of its kind.
struct CommandLine {
  const CommandRow *command = nullptr;
  std::vector<std::string> operands;
  std::vector<std::pair<const OptionRow *, OptionValue>> values; // the options given, in order
};

// Reads args (those after the command's name) by the command's table with
// getopt_long: every option known and given once (but those that repeat), each value of its kind,
// the operands as many as the command takes. Throws a ToolError
// ("globepack: SUBJECT: REASON") on the first thing wrong.
CommandLine parseCommandLine(const CommandRow &command, const std::vector<std::string> &args);

// Fills options (of the command's struct) from the line: every row's
// default, then the values given and the operands; then the rows' ranges
// and checks, the operand's presence and the relations, so that the order
// of the options never matters. Throws a ToolError on the first thing wrong.
// owner is the struct's OPTIONS_OWNER: a row bound to another struct is a
// slip in globepack itself, and stops it.
void readOptions(const CommandLine &line, void *options, const void *owner);

// The command's run: its options read into a fresh Options, then run.
template <class Options, int (*Run)(const Options &)> int runWith(const CommandLine &line) {
  Options options{};
  readOptions(line, &options, &OPTIONS_OWNER<Options>);
  return Run(options);
}

// True when --help or -h stands anywhere an option could (not as a value).
bool asksForHelp(const CommandRow &command, const std::vector<std::string> &args);

// The command's help, as `globepack COMMAND --help` prints it.
std::string commandHelp(const CommandRow &command);

// The line that starts the command's help: "usage: globepack build -o FILE ...".
std::string commandSynopsis(const CommandRow &command);

// "-o FILE", "--grid DEGREES", "--no-align".
std::string nameAndPlaceholder(const OptionRow &row);

// The row's spellings as its help and manual lead with them: "-q, --quiet"
// for one with a letter too, else its name.
std::string spellings(const OptionRow &row);

// The row's default as it would be given ("4096", "480x480", "none"), or "".
std::string defaultText(const OptionRow &row);

// What the help and the manual add to a row's help: its range and default,
// "from 1 to 100; default: 40", or "".
std::string rangeAndDefault(const OptionRow &row);

// The words as a sentence lists them: "a, b or c".
std::string spokenList(const std::vector<std::string> &words);

// The words of a space-separated list ("auto none").
std::vector<std::string> wordsOf(const char *text);
