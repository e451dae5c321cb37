/*
 * Turns a command's table of option rows into a parsed command line, a filled options struct and
 * the help text. readArguments respells the arguments, walks them with getopt_long and reads
 * values by their row's kind; parseCommandLine and asksForHelp are two modes of that one walk.
 * readOptions then writes defaults, given values and operands through the store functions, and
 * applies ranges, checks and relations last. Ask asksForHelp first: parseCommandLine stops at
 * --help and returns what it had read until then. A mistake in the arguments throws ToolError, a
 * table that contradicts itself aborts.
 */
#include "command_line.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <sstream>

#include "sun_position.h"
#include "tool_error.h"

static const size_t HELP_WIDTH = 80;  // columns of the help's option lines
static const size_t HELP_COLUMN = 24; // where an option's help starts

// Splits at any run of white space, so no word is empty; a null text, as in a row without words,
// gives an empty list.
std::vector<std::string> wordsOf(const char *text) {
  std::vector<std::string> words;
  std::istringstream in(text != nullptr ? text : "");
  for (std::string word; in >> word;) {
    words.push_back(word);
  }
  return words;
}

// Joins for a message: a, b, c becomes "a, b or c", two words "a or b", and one word stands alone.
std::string spokenList(const std::vector<std::string> &words) {
  std::string list;
  for (size_t i = 0; i < words.size(); i++) {
    list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  }
  return list;
}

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

static void skipSign(const std::string &text, size_t *at) {
  if (*at < text.size() && (text[*at] == '+' || text[*at] == '-')) {
    (*at)++;
  }
}

// A decimal number, all of text: an optional sign, digits with an optional
// point, an optional exponent; no spaces, hexadecimal, infinity or NaN.
static bool readDecimal(const std::string &text, double *value) {
  size_t at = 0;
  skipSign(text, &at);
  // Digits on both sides of the point count together, so "5." and ".5" pass while "." and "-"
  // fail.
  size_t digits = skipDigits(text, &at);
  if (at < text.size() && text[at] == '.') {
    at++;
    digits += skipDigits(text, &at);
  }
  if (digits == 0) {
    return false;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    at++;
    skipSign(text, &at);
    // An exponent mark needs digits after it: "1e" and "1e+" are refused here, though strtod would
    // read them as 1.
    if (skipDigits(text, &at) == 0) {
      return false;
    }
  }
  // strtod reports overflow only through errno, which it never clears itself, hence the reset. It
  // also stops quietly at the first character it can't use, so the test of at against the size is
  // what refuses "1e5x".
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
  // Two limits apply: errno catches what doesn't fit a long, and the INT_MIN to INT_MAX test
  // catches what a wider long lets through. Within them the double holds the number exactly.
  errno = 0;
  long number = strtol(text.c_str(), nullptr, 10);
  *value = double(number);
  return errno == 0 && number >= INT_MIN && number <= INT_MAX;
}

// The separator a pair's placeholder shows between its two names: "x" in "WxH".
static char pairSeparator(const OptionRow &row) {
  // Takes the first character that isn't a capital letter, so the placeholder's names must be in
  // capitals. One of capitals alone falls back to a comma.
  for (const char *c = row.placeholder; *c != '\0'; c++) {
    if (*c < 'A' || *c > 'Z') {
      return *c;
    }
  }
  return ',';
}

// Turns one argument into a value by its row's kind, keeping the text as typed in each case. Only
// the form is judged here; ranges, checks and relations wait for readOptions, when the whole line
// is known.
static OptionValue readValue(const OptionRow &row, const std::string &text) {
  OptionValue value;
  value.text = text;
  if (text.empty()) {
    throw ToolError{row.name, "the value is empty"};
  }
  // Messages name the option together with what was typed, so the user sees which argument is
  // meant.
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
    // Splits at the first separator: with placeholder WxH, "800x600" gives 800 and 600. In
    // "800x600x2" the second half is "600x2", which readDecimal refuses.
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
    // A listed word wins over a number, and isNumber records which it was; rangeProblem relies on
    // it to leave words alone.
    value.isNumber = !isWord;
    if (!isWord && !readDecimal(text, &value.numbers[0])) {
      // The message offers the number as one more choice, as in "not a, b or a number".
      words.push_back("a number");
      throw ToolError{subject, "not " + spokenList(words)};
    }
    break;
  case ValueKind::Time:
    if (!parseUtcTime(text, &value.time)) {
      throw ToolError{subject, "not a time: give UTC as YYYY-MM-DDTHH:MM[:SS]Z, or now"};
    }
    // The time is repeated as a number for code that looks only at numbers.
    value.numbers[0] = double(value.time);
    break;
  }
  return value;
}

std::string spellings(const OptionRow &row) {
  return row.letter != nullptr ? std::string(row.letter) + ", " + row.name : row.name;
}

std::string nameAndPlaceholder(const OptionRow &row) {
  return row.kind == ValueKind::Switch ? row.name : std::string(row.name) + " " + row.placeholder;
}

// A number as a command line would give it: whole ones in full, others in
// the fewest digits that tell them (the viewer's floats included).
static std::string numberText(double number) {
  char text[64];
  // Without the whole-number case, %g would print 1000000 as 1e+06. Its six significant digits
  // suit the rest: a float 0.1 widened to double prints as 0.1 and not 0.100000001.
  bool whole = number == std::floor(number) && std::abs(number) < 1e16;
  snprintf(text, sizeof text, whole ? "%.0f" : "%g", number);
  return text;
}

// Writes the default as a user would type it: a word if the row has one, else its numbers, so 800
// and 600 under WxH give "800x600". Empty when there is no default, which rangeAndDefault takes as
// nothing to show.
std::string defaultText(const OptionRow &row) {
  const OptionDefault &byDefault = row.byDefault;
  if (byDefault.word != nullptr) {
    return byDefault.word;
  }
  std::string text = byDefault.count > 0 ? numberText(byDefault.numbers[0]) : "";
  if (byDefault.count > 1) {
    text += pairSeparator(row) + numberText(byDefault.numbers[1]);
  }
  return text;
}

// Gives for instance "from -90 to 90; default: 45", either half alone, or "" when the row has
// neither.
std::string rangeAndDefault(const OptionRow &row) {
  std::string range =
      row.range.given ? "from " + numberText(row.range.low) + " to " + numberText(row.range.high)
                      : "";
  std::string byDefault = defaultText(row);
  if (byDefault.empty()) {
    return range;
  }
  return range + (range.empty() ? "" : "; ") + "default: " + byDefault;
}

// ---- Reading the arguments ----

// getopt_long's codes: a row's letter stands for itself, a long option is its
// row's index past ROW_CODE; operands come back in order as OPERAND_CODE.
static const int ROW_CODE = 256;
// With a leading "-" in the letters, getopt_long returns this code for each operand and puts its
// text in optarg.
static const int OPERAND_CODE = 1;
// Shared by -h and --help, so the walk tests for one code.
static const int HELP_CODE = 'h';

// The command's rows as getopt_long takes them.
struct GetoptTable {
  // getopt's short option string: a letter followed by ":" takes a value.
  std::string letters;
  // The names point into the rows' own strings, so the rows must outlive the table.
  std::vector<option> longOptions;
};

// "-o": one letter after one dash.
static bool isLetter(const OptionRow &row) {
  // The test for an end at index 1 comes first, so that a lone "-" is not read past its
  // terminator.
  return row.name[1] != '-' && row.name[1] != '\0' && row.name[2] == '\0';
}

// A long name as getopt_long knows it: "--grid" and GDAL's "-where" alike.
static const char *longName(const OptionRow &row) {
  return row.name + (row.name[1] == '-' ? 2 : 1);
}

// Whether word is an option's name (or "-o" with no value joined to it) that
// takes the next word as its value.
static bool takesNextWord(const CommandRow &command, const std::string &word) {
  for (size_t i = 0; i < command.optionCount; i++) {
    const OptionRow &row = command.options[i];
    if (row.kind != ValueKind::Switch &&
        (word == row.name || (row.letter != nullptr && word == row.letter))) {
      return true;
    }
  }
  return false;
}

// word in getopt_long's spelling: GDAL's single-dash long names ("-where",
// "-where=...", as gdal_rasterize and ogr2ogr take them) get their second
// dash; everything else is as given.
static std::string getoptSpelling(const CommandRow &command, const std::string &word) {
  for (size_t i = 0; i < command.optionCount; i++) {
    const OptionRow &row = command.options[i];
    std::string name = row.name;
    // Real one-letter options must keep their single dash, or getopt_long would look "-o" up among
    // the long names.
    bool gdalStyle = name[1] != '-' && !isLetter(row);
    // The "=" is part of the match so that a longer word merely starting with the name is left
    // alone.
    if (gdalStyle && (word == name || word.rfind(name + "=", 0) == 0)) {
      return "-" + word;
    }
  }
  return word;
}

static GetoptTable getoptTableOf(const CommandRow &command) {
  // "-": operands are returned in order, wherever they stand, whatever
  // POSIXLY_CORRECT says; ":": a missing value is told apart from an
  // unknown option; nothing is printed by getopt itself.
  GetoptTable table{"-:h", {{"help", no_argument, nullptr, HELP_CODE}}};
  for (size_t i = 0; i < command.optionCount; i++) {
    const OptionRow &row = command.options[i];
    int hasValue = row.kind == ValueKind::Switch ? no_argument : required_argument;
    if (row.letter != nullptr) {
      table.letters += row.letter[1];
      table.letters += hasValue == no_argument ? "" : ":";
    }
    if (isLetter(row)) {
      table.letters += row.name[1];
      table.letters += hasValue == no_argument ? "" : ":";
    } else { // "--name", or GDAL's "-name", which readArguments hands on as "--name"
      // Codes from ROW_CODE up are beyond any single character, so a long option can't be mistaken
      // for a letter; taking ROW_CODE off gives the row's index back.
      table.longOptions.push_back({longName(row), hasValue, nullptr, ROW_CODE + int(i)});
    }
  }
  // getopt_long finds the end of the list by this entry of zeros.
  table.longOptions.push_back({nullptr, 0, nullptr, 0});
  return table;
}

// Finds the row behind a code from getopt_long or optopt: the index for a long option, the letter
// otherwise. Returns nullptr for a code that belongs to no row, such as the 0 of an unknown long
// name.
static const OptionRow *rowOfCode(const CommandRow &command, int code) {
  if (code >= ROW_CODE && code < ROW_CODE + int(command.optionCount)) {
    return &command.options[code - ROW_CODE];
  }
  for (size_t i = 0; i < command.optionCount; i++) {
    const OptionRow &row = command.options[i];
    bool letter = (isLetter(row) && row.name[1] == char(code)) ||
                  (row.letter != nullptr && row.letter[1] == char(code));
    if (code > 0 && code < ROW_CODE && letter) {
      return &row;
    }
  }
  return nullptr;
}

// Why getopt_long refused word: an option that is no row's (or begins
// several rows' long names), or a value given to a switch.
static ToolError refusedOption(const CommandRow &command, const std::string &word, int code) {
  std::string name = command.name;
  // getopt_long sets optopt to a known long option's code when it was given a value it doesn't
  // take, so finding a row here means just that.
  const OptionRow *row = rowOfCode(command, code);
  if (row != nullptr) {
    return {row->name, "takes no value"};
  }
  // A code without a row is an unknown short letter. It is named by itself, since it may stand in
  // the middle of a cluster such as "-abc".
  if (code != 0) {
    return {std::string("-") + char(code),
            "unknown option (globepack " + name + " --help lists them)"};
  }
  // Only long names are left, with optopt at 0. getopt_long accepts an unambiguous beginning of a
  // name, so the message must tell a beginning shared by several options from one that fits none.
  // The part from "=" on is dropped before comparing.
  std::string given = word.substr(0, word.find('='));
  std::vector<std::string> meant;
  for (size_t i = 0; i < command.optionCount; i++) {
    std::string option = command.options[i].name;
    // A bare "--" would begin every long name, so at least one more character is asked for.
    if (given.size() > 2 && option.compare(0, given.size(), given) == 0) {
      meant.push_back(option);
    }
  }
  if (meant.size() > 1) {
    return {given, "ambiguous: " + spokenList(meant)};
  }
  return {given, "unknown option (globepack " + name + " --help lists them)"};
}

// Walks args as getopt_long reads them by the command's rows. With line,
// every value is read into it and the first thing wrong throws; without it,
// only --help is looked for, and what is wrong is passed over.
static bool readArguments(const CommandRow &command, const std::vector<std::string> &args,
                          CommandLine *line) {
  // The respelling below has to follow the same reading as getopt_long: a word that is an option's
  // value must stay as typed. In "-o -where" the second word is the value of -o and keeps its
  // single dash.
  GetoptTable table = getoptTableOf(command);
  // getopt_long skips the first entry as the program's name.
  std::vector<std::string> words = {"globepack"};
  bool options = true; // until "--"
  for (size_t i = 0; i < args.size(); i++) {
    bool value = i > 0 && takesNextWord(command, args[i - 1]);
    words.push_back(options && !value ? getoptSpelling(command, args[i]) : args[i]);
    // A "--" taken as an option's value doesn't end the options; any other does, and the words
    // after it are no longer respelled.
    options = options && (value || args[i] != "--");
  }
  // These pointers lead into the strings of words, which must therefore not grow or change from
  // here on.
  std::vector<char *> argv;
  for (std::string &word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  int argc = int(words.size());
  std::string name = command.name;
  std::vector<const OptionRow *> seen;
  // Returns normally when only help is sought, so each caller must go on by itself afterwards.
  auto fail = [&](ToolError error) {
    if (line != nullptr) {
      throw error;
    }
  };
  auto operand = [&](const std::string &word) {
    if (word.empty()) {
      fail({"\"\"", "an empty argument"});
    } else if (command.operand == nullptr) {
      // Checked in order: an empty word, a command without operands, then a second operand where
      // one is allowed. Only a word that passes all three is kept.
      fail({word, "unexpected argument (options start with -)"});
    } else if (line != nullptr && !command.severalOperands && !line->operands.empty()) {
      fail(
          {word, "unexpected argument (globepack " + name + " takes one " + command.operand + ")"});
    } else if (line != nullptr) {
      line->operands.push_back(word);
    }
  };
  // getopt keeps its position in globals that outlast a walk, and this code may walk twice in one
  // run, once for help and once to parse. Zero rather than 1 makes glibc also read the leading "-"
  // of the letters anew.
  optind = 0; // getopt_long starts afresh
  opterr = 0;
  for (;;) {
    int code =
        getopt_long(argc, argv.data(), table.letters.c_str(), table.longOptions.data(), nullptr);
    if (code == -1) {
      break;
    }
    if (code == HELP_CODE) {
      return true;
    }
    if (code == OPERAND_CODE) {
      operand(optarg);
      continue;
    }
    if (code == '?') {
      // A long option has been stepped over by now, so the word before optind is the refused one.
      fail(refusedOption(command, argv[optind - 1], optopt));
      continue;
    }
    if (code == ':') {
      // For a missing value optopt holds the option's code, which leads back to the full name
      // whichever spelling was typed.
      const OptionRow *row = rowOfCode(command, optopt);
      fail({row != nullptr ? row->name : argv[optind - 1], "needs a value"});
      continue;
    }
    const OptionRow *row = rowOfCode(command, code);
    if (line == nullptr || row == nullptr) {
      continue;
    }
    // Rows are compared by address, so a letter and the long name of the same row count as one
    // option.
    if (!row->repeats && std::find(seen.begin(), seen.end(), row) != seen.end()) {
      throw ToolError{row->name, "given twice"};
    }
    seen.push_back(row);
    // A switch has no optarg to read; its presence in the list is what counts.
    line->values.push_back(
        {row, row->kind == ValueKind::Switch ? OptionValue() : readValue(*row, optarg)});
  }
  // What follows "--" is operands, whatever it looks like.
  for (int i = optind; i < argc; i++) {
    operand(argv[i]);
  }
  return false;
}

// The line keeps pointers to the command and its rows, so both must outlive it.
CommandLine parseCommandLine(const CommandRow &command, const std::vector<std::string> &args) {
  CommandLine line;
  line.command = &command;
  readArguments(command, args, &line);
  return line;
}

// Wrong arguments don't hide a --help further on, but one that is an option's value or follows
// "--" doesn't count.
bool asksForHelp(const CommandRow &command, const std::vector<std::string> &args) {
  return readArguments(command, args, nullptr);
}

// ---- The options struct filled from a line ----

static const OptionValue *valueGiven(const CommandLine &line, const OptionRow &row) {
  for (const auto &[given, value] : line.values) {
    if (given == &row) {
      return &value;
    }
  }
  return nullptr;
}

// A relation names its partner by the field it writes, so the partner is the row with the same
// write function.
static const OptionRow *rowOfStore(const CommandRow &command, const OptionStore &store) {
  for (size_t i = 0; i < command.optionCount; i++) {
    if (command.options[i].store.write == store.write) {
      return &command.options[i];
    }
  }
  return nullptr;
}

[[noreturn]] static void slip(const CommandRow &command, const std::string &what) {
  // A table that does not hold together is a slip in globepack itself.
  fprintf(stderr, "globepack: %s: %s\n", command.name, what.c_str());
  abort();
}

// Puts a default into the shape of a parsed value, so the same write function serves both.
static OptionValue defaultValue(const OptionRow &row) {
  OptionValue value;
  value.text = defaultText(row);
  value.numbers[0] = row.byDefault.numbers[0];
  value.numbers[1] = row.byDefault.numbers[1];
  value.isNumber = row.byDefault.count > 0;
  return value;
}

// Why value is out of the row's range, or "".
static std::string rangeProblem(const OptionRow &row, const OptionValue &value) {
  const OptionRange &range = row.range;
  bool numbers = row.kind == ValueKind::Number || row.kind == ValueKind::WholeNumber ||
                 row.kind == ValueKind::NumberPair ||
                 (row.kind == ValueKind::WordOrNumber && value.isNumber);
  // A kind without numbers is never out of range, and neither is a word given where a number was
  // possible.
  if (!range.given || !numbers) {
    return "";
  }
  // The viewer's limits are floats reached by steps: within a few of a
  // float's roundings of an end is at the end.
  double slack = row.kind == ValueKind::WholeNumber ? 0 : 1e-6;
  double low = range.low - std::abs(range.low) * slack;
  double high = range.high + std::abs(range.high) * slack;
  int count = row.kind == ValueKind::NumberPair ? 2 : 1;
  for (int i = 0; i < count; i++) {
    // Written as a negation so that NaN, which fails every comparison, would be refused too.
    if (!(value.numbers[i] >= low && value.numbers[i] <= high)) {
      return std::string(count == 2 ? "each number" : "the value") + " must be from " +
             numberText(range.low) + " to " + numberText(range.high);
    }
  }
  return "";
}

static void keepRelation(const OptionRow &row, const CommandLine &line) {
  const OptionRelation &relation = row.relation;
  const CommandRow &command = *line.command;
  const OptionRow *other = nullptr;
  if (relation.rule == OptionRule::Needs || relation.rule == OptionRule::Excludes) {
    // Looked up even when the option isn't on the line, so a broken table shows at the command's
    // first use and not only with that option.
    other = rowOfStore(command, relation.other);
    if (other == nullptr) {
      slip(command, std::string(row.name) + "'s relation names no option of its command");
    }
  }
  // Only what was typed counts: a default neither satisfies Needs nor clashes under Excludes.
  bool here = valueGiven(line, row) != nullptr;
  bool otherHere = other != nullptr && valueGiven(line, *other) != nullptr;
  std::string why = relation.reason != nullptr ? relation.reason : "";
  switch (relation.rule) {
  case OptionRule::None:
    break;
  case OptionRule::Required:
    if (!here) {
      throw ToolError{command.name, nameAndPlaceholder(row) + " is required"};
    }
    break;
  case OptionRule::Needs:
    if (here && !otherHere) {
      throw ToolError{row.name,
                      "needs " + nameAndPlaceholder(*other) + (why.empty() ? "" : ": " + why)};
    }
    break;
  case OptionRule::Excludes:
    if (here && otherHere) {
      // A reason replaces the message here, whereas under Needs it is added after it.
      throw ToolError{row.name, why.empty() ? std::string("not with ") + other->name : why};
    }
    break;
  }
}

// Fills the struct behind options, whose type the compiler can't check through void; owner stands
// for that type and must match each row's store. Writing comes before checking, so after a
// ToolError the struct may hold refused values and should not be used.
void readOptions(const CommandLine &line, void *options, const void *owner) {
  const CommandRow &command = *line.command;
  for (size_t i = 0; i < command.optionCount; i++) {
    const OptionRow &row = command.options[i];
    if (row.store.owner != owner || row.store.write == nullptr) {
      slip(command, std::string(row.name) + " is not bound to a field of its command's options");
    }
    // Defaults go in first so that the values given on the line overwrite them.
    if (row.byDefault.given()) {
      row.store.write(options, defaultValue(row));
    }
  }
  for (const auto &[row, value] : line.values) {
    row->store.write(options, value);
  }
  if (command.operand != nullptr && command.operands.owner != owner) {
    slip(command, "the operands are not bound to a field of its options");
  }
  // Operands pass through the same kind of write function as options, with only the text set.
  for (const std::string &operand : line.operands) {
    OptionValue value;
    value.text = operand;
    command.operands.write(options, value);
  }
  // Runs after all writing, so a row's check sees the complete options and can compare its value
  // with other fields, whatever the order on the line. Defaults are not checked.
  for (size_t i = 0; i < command.optionCount; i++) {
    const OptionRow &row = command.options[i];
    const OptionValue *value = valueGiven(line, row);
    if (value == nullptr) {
      continue;
    }
    std::string problem = rangeProblem(row, *value);
    if (problem.empty() && row.check != nullptr) {
      problem = row.check(*value, options);
    }
    if (!problem.empty()) {
      throw ToolError{row.kind == ValueKind::Text ? row.name : row.name + (" " + value->text),
                      problem};
    }
  }
  if (command.operand != nullptr && line.operands.empty()) {
    throw ToolError{command.name, std::string("needs a ") + command.operand};
  }
  // Relations come last: a bad value is reported before a missing or clashing option.
  for (size_t i = 0; i < command.optionCount; i++) {
    keepRelation(command.options[i], line);
  }
}

// ---- Help ----

// text's words in lines of at most width columns, each after indent spaces.
static std::string wrapped(const std::string &text, size_t indent, size_t width) {
  std::string out, lineSoFar;
  for (const std::string &word : wordsOf(text.c_str())) {
    // Counts the indent and the joining space: at indent 24 and width 80, a line of 50 still takes
    // a word of 5 but not of 6. A word too long for any line stands alone and runs over.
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
    synopsis += std::string(" ") + command.operand + (command.severalOperands ? "..." : "");
  }
  // Required options are spelled out in the synopsis; the others are summed up as [options], which
  // is left off if there are none.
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
    std::string lead = "  " + spellings(row) +
                       (row.kind == ValueKind::Switch ? "" : std::string(" ") + row.placeholder);
    std::string facts = rangeAndDefault(row);
    std::string text =
        wrapped(row.help + (facts.empty() ? "" : " (" + facts + ")"), HELP_COLUMN, HELP_WIDTH);
    // Text begins with HELP_COLUMN spaces, and a short lead overwrites the first of them, keeping
    // the help aligned. A lead of 22 characters still leaves two spaces between; from 23 on it
    // gets a line of its own.
    if (lead.size() + 1 < HELP_COLUMN) {
      text.replace(0, lead.size(), lead);
    } else {
      text = lead + "\n" + text;
    }
    help += text;
  }
  // Notes are optional but must not be null: a command without them has an empty string.
  if (*command.notes != '\0') {
    help += std::string("\n") + command.notes;
  }
  return help + "\nexample:\n" + command.example;
}
