// globepack's command and option tables walked row by row against the real
// program: every option shown by its command's --help with its help text,
// --help honoured wherever an option may stand, and every kind of value
// refused in its one wording, whichever option it belongs to; then the
// values of the right kind that cannot draw sensibly, refused by the rows'
// checks before anything is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "caption.h"
#include "case_names.h"
#include "command_cases.h"
#include "commands.h"
#include "process.h"
#include "source_images.h"

// The text's words joined by single spaces: help is wrapped to its columns.
static std::string words(const std::string &text) {
  // Extraction skips any run of whitespace, so line breaks and column padding both vanish. Two
  // texts that differ only in wrapping come out equal, and a blank text gives "".
  std::istringstream in(text);
  std::string joined;
  for (std::string word; in >> word;) {
    // The separator goes in front of the second and later words, so the result has no space at
    // either end and can be compared whole.
    joined += (joined.empty() ? "" : " ") + word;
  }
  return joined;
}

static std::vector<std::string> wordList(const char *text) {
  // A null list reads as an empty one, so a caller can pass a row's words without asking first
  // whether its kind has them.
  std::istringstream in(text != nullptr ? text : "");
  std::vector<std::string> list;
  for (std::string word; in >> word;) {
    list.push_back(word);
  }
  return list;
}

// A value of the row's kind that reads well (its check may still refuse it).
static std::string readableValue(const OptionRow &row) {
  switch (row.kind) {
  case ValueKind::NumberPair:
    // The second character of the placeholder is taken as the separator, so "WxH" gives "1x1". A
    // NumberPair row therefore needs a placeholder of one letter, the separator, then the rest.
    return std::string("1") + row.placeholder[1] + "1";
  case ValueKind::Word:
  case ValueKind::WordOrNumber:
    // at() throws for a row that lists no words, which fails the test instead of reading past the
    // end of an empty list.
    return wordList(row.words).at(0);
  case ValueKind::Time:
    return "2026-01-01T00:00Z";
  default:
    // Serves the numeric kinds and also Path and Text, for which "1" is simply a name or a text.
    return "1";
  }
}

// Values each kind refuses, whatever the option, and the reason given for
// them: a regular expression, in which WORDS stands for what the row takes
// ("rgb, rgba or indexed", "auto, none or a number").
struct RefusedValue {
  // Passed to the program byte for byte. It is escaped only when it is put into the expected line,
  // so it is written here without regex escapes.
  std::string value;
  std::string reason;
};

// Every kind needs an entry, even one with no values to refuse: the test looks the row's kind up
// and fails if it is missing. The empty lists mark kinds for which no text is wrong merely by its
// form.
static const std::map<ValueKind, std::vector<RefusedValue>> &refusedByKind() {
  // Several samples are texts that the C library's number parsing would accept or partly accept:
  // "inf", "nan", "0x10", a leading space, digits followed by a letter. "1e999" overflows a double
  // and "99999999999" a 32-bit integer. "RGB" shows that words are matched with their case. The
  // "(.)" in the pair reasons is a marker that the test replaces with the row's own separator.
  static const std::map<ValueKind, std::vector<RefusedValue>> table = {
      {ValueKind::Switch, {}},
      {ValueKind::Path, {}},
      {ValueKind::Text, {}},
      {ValueKind::Number,
       {{"7x", "not a number"},
        {"inf", "not a number"},
        {"nan", "not a number"},
        {"0x10", "not a number"},
        {" 5", "not a number"},
        {"1e", "not a number"},
        {"1e999", "not a number"},
        {".", "not a number"},
        {"--5", "not a number"}}},
      {ValueKind::WholeNumber,
       {{"4k", "not a whole number"},
        {"1.5", "not a whole number"},
        {"99999999999", "not a whole number"},
        {"+", "not a whole number"},
        {" 7", "not a whole number"}}},
      {ValueKind::NumberPair,
       {{"640", "needs two numbers: A(.)B"},
        {"a", "needs two numbers: A(.)B"},
        {"1e999,1e999", "needs two numbers: A(.)B"},
        {"inf", "needs two numbers: A(.)B"}}},
      {ValueKind::Word, {{"bogus", "not WORDS"}, {"RGB", "not WORDS"}}},
      {ValueKind::WordOrNumber, {{"bogus", "not WORDS"}, {"1x", "not WORDS"}}},
      {ValueKind::Time,
       {{"2026-02-30T12:00Z", "not a time: .*"},
        {"noon", "not a time: .*"},
        {"2026-01-01 00:00Z", "not a time: .*"},
        {"2026-01-01T00:00", "not a time: .*"}}},
  };
  return table;
}

struct RowCase {
  std::string name;
  // Both pointers lead into the program's own tables and own nothing.
  const CommandRow *command;
  const OptionRow *row;
};

// GoogleTest finds this overload through the argument's type and prints the name in failure
// messages, in place of a dump of the struct's bytes.
static void PrintTo(const RowCase &c, std::ostream *os) {
  *os << c.name;
}

// Pairs each option with its command, so an option name used by two commands gives two cases, told
// apart by names such as "build --max-width".
static std::vector<RowCase> everyRow() {
  std::vector<RowCase> cases;
  for (size_t i = 0; i < COMMAND_COUNT; i++) {
    for (size_t j = 0; j < COMMANDS[i]->optionCount; j++) {
      const OptionRow &row = COMMANDS[i]->options[j];
      // The row is a reference into the table, so its address stays good after the loop. Taking a
      // copy here would leave the case pointing at a dead local.
      cases.push_back({std::string(COMMANDS[i]->name) + " " + row.name, COMMANDS[i], &row});
    }
  }
  return cases;
}

// The command's arguments up to the one under test: its operand, when it
// takes one, for the error to be about the option.
static std::vector<std::string> commandWith(const RowCase &c, std::vector<std::string> rest) {
  // The command's name comes first, then the operand, then the arguments under test. The tests
  // never create some.dat, so what they expect must be settled before the file is opened.
  std::vector<std::string> args = {c.command->name};
  if (c.command->operand != nullptr) {
    args.push_back("some.dat");
  }
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

// Runs globepack and expects it to refuse in exactly the one line given (a
// regular expression after "globepack: "), with nothing on standard output.
static void expectRefusal(const std::vector<std::string> &args, const std::string &line) {
  std::string output, errors;
  // Each argument is bracketed in the failure message, so that an empty one or one with spaces can
  // still be made out.
  std::string shown;
  for (const std::string &arg : args) {
    shown += " [" + arg + "]";
  }
  EXPECT_EQ(runGlobepack(args, &output, &errors), 1) << shown;
  EXPECT_EQ(output, "") << shown;
  // regex_match has to cover the whole of standard error, and "." does not match a line break, so
  // a second line fails the test even where the expected line ends in ".*". Literal text in the
  // line must come already escaped.
  EXPECT_TRUE(std::regex_match(errors, std::regex("globepack: " + line + "\n")))
      << shown << "\n  said: " << errors << "  expected: " << line;
}

static std::string escaped(const std::string &text) {
  // In the replacement, $& stands for the character matched, so each special character gets a
  // backslash before it: "1.5" becomes "1\.5". A hyphen needs none outside square brackets, so
  // option names pass unchanged.
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

class EveryOption : public testing::TestWithParam<RowCase> {};

TEST_P(EveryOption, IsShownInItsCommandsHelp) {
  const RowCase &c = GetParam();
  std::string help;
  // Stops the test on failure, since the searches below mean nothing without the help text.
  ASSERT_EQ(runGlobepack({c.command->name, "--help"}, &help), 0);
  // The line break and two spaces tie the search to the column where options start, so a mention
  // of the option in running text is not taken for its entry. A switch has no placeholder to show.
  std::string lead =
      "\n  " + spellings(*c.row) +
      (c.row->kind == ValueKind::Switch ? "" : std::string(" ") + c.row->placeholder);
  // The space or line break after the lead keeps an option from being found as the beginning of a
  // longer one. The line break covers an entry whose help starts on the next line.
  size_t at = help.find(lead + " ");
  at = at == std::string::npos ? help.find(lead + "\n") : at;
  ASSERT_NE(at, std::string::npos) << lead << " in\n" << help;
  // Its help follows it, before the next option or the paragraph after the options.
  size_t end = std::min(help.find("\n  -", at + 1), help.find("\n\n", at + 1));
  // The search for the end starts one past the lead's own line break, or it could find this same
  // entry again. A search that finds nothing gives npos, the largest size_t, so min picks the
  // other one. What is cut out is the text after the lead.
  std::string shown = words(help.substr(at + lead.size(), end - at - lead.size()));
  std::string facts = rangeAndDefault(*c.row);
  // Both sides pass through words(), so only the wording counts and not the wrapping. A row with
  // no range or default must show its help with no brackets after it.
  EXPECT_EQ(shown, words(c.row->help + (facts.empty() ? "" : " (" + facts + ")")));
}

TEST_P(EveryOption, RefusesEveryBadValueOfItsKindInTheSharedWording) {
  const RowCase &c = GetParam();
  std::string name = escaped(c.row->name);
  // A switch takes no value, so being repeated is the one misuse to try, and the value checks
  // below do not apply.
  if (c.row->kind == ValueKind::Switch) {
    expectRefusal(commandWith(c, {c.row->name, c.row->name}), name + ": given twice");
    return;
  }
  // With the option as the last argument there is no value at all. The next check passes an empty
  // one, which has a reason of its own.
  expectRefusal(commandWith(c, {c.row->name}), name + ": needs a value");
  expectRefusal(commandWith(c, {c.row->name, ""}), name + ": the value is empty");
  std::string good = readableValue(*c.row);
  if (!c.row->repeats) {
    // The value must read well, or its first use could be refused before the second is seen.
    // Giving the same value twice is still a repeat.
    expectRefusal(commandWith(c, {c.row->name, good, c.row->name, good}), name + ": given twice");
  }
  // Asked for with find and not [], because the table is const and a kind without an entry should
  // fail with a message.
  auto samples = refusedByKind().find(c.row->kind);
  ASSERT_NE(samples, refusedByKind().end()) << "no refused values for this kind in the test";
  std::vector<std::string> taken = wordList(c.row->words);
  // Such a row also takes a number, which is not in its word list, so it is added last to give
  // "auto, none or a number".
  if (c.row->kind == ValueKind::WordOrNumber) {
    taken.push_back("a number");
  }
  std::string listedWords = spokenList(taken);
  for (const RefusedValue &refused : samples->second) {
    // Reasons without the marker come through unchanged. For a row taking rgb, rgba and indexed,
    // "not WORDS" becomes "not rgb, rgba or indexed".
    std::string reason = std::regex_replace(refused.reason, std::regex("WORDS"), listedWords);
    // For "WxH" the reason becomes "needs two numbers: AxB". Left in place, "(.)" would be a group
    // matching any one character, and a wrong separator in the message would pass.
    if (c.row->kind == ValueKind::NumberPair) {
      // The separator is the one the placeholder shows: "x" in "WxH".
      reason = std::regex_replace(reason, std::regex("\\(\\.\\)"),
                                  escaped(std::string(1, c.row->placeholder[1])));
    }
    // The value is escaped because samples such as "+" and "1.5" hold regex operators. For --size
    // and "640" the line expected is "--size 640: needs two numbers: AxB".
    expectRefusal(commandWith(c, {c.row->name, refused.value}),
                  name + " " + escaped(refused.value) + ": " + reason);
  }
}

// --help wherever an option may stand: after any option's value, and after
// the operand; a value that reads "--help" stays a value.
TEST_P(EveryOption, LeavesHelpAfterItsValueToBeHelp) {
  const RowCase &c = GetParam();
  std::vector<std::string> args = commandWith(c, {c.row->name});
  // "1" is given whatever the kind, though it is no time and no pair. Success is still expected,
  // so --help has to be answered before the values are judged.
  if (c.row->kind != ValueKind::Switch) {
    args.push_back("1");
  }
  args.push_back("--help");
  std::string output;
  EXPECT_EQ(runGlobepack(args, &output), 0);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // output begins with the command's usage line.
  EXPECT_EQ(output.rfind("usage: globepack " + std::string(c.command->name), 0), 0u) << output;
}

// The cases are made from the tables, so a new option is covered by adding its row. Only a new
// value kind needs an entry in refusedByKind().
INSTANTIATE_TEST_SUITE_P(Tables, EveryOption, testing::ValuesIn(everyRow()), NameOfCase());

class EveryCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(EveryCommand, PrintsItsOwnHelpAndIsListedInTheUsage) {
  const CommandRow &command = *GetParam().command;
  std::string help;
  ASSERT_EQ(runGlobepack({command.name, "--help"}, &help), 0);
  // The line break is part of the match, so the synopsis must be the whole of the first line after
  // "usage: ".
  EXPECT_EQ(help.rfind("usage: " + commandSynopsis(command) + "\n", 0), 0u) << help;
  EXPECT_NE(help.find(command.description), std::string::npos) << help;
  EXPECT_NE(help.find("example:\n" + std::string(command.example)), std::string::npos) << help;
  if (command.operand != nullptr) {
    std::string afterOperand;
    // The short spelling after an operand must give the same text, byte for byte, as --help
    // straight after the command.
    EXPECT_EQ(runGlobepack({command.name, "some.dat", "-h"}, &afterOperand), 0);
    EXPECT_EQ(afterOperand, help);
  }
  std::string usage;
  ASSERT_EQ(runGlobepack({"--help"}, &usage), 0);
  // The program's own usage repeats the synopsis exactly as the command's help gives it, followed
  // by where to find that help. Both are built from the same row, so the two texts cannot drift
  // apart unnoticed.
  EXPECT_NE(usage.find(commandSynopsis(command) + "   (globepack " + command.name + " --help)\n"),
            std::string::npos)
      << usage;
  EXPECT_NE(usage.find(std::string("  ") + command.briefExample + "\n"), std::string::npos);
}

TEST_P(EveryCommand, RefusesUnknownOptionsAndStrayArgumentsByName) {
  const CommandRow &command = *GetParam().command;
  std::string name = command.name;
  // Holds the operand but no options, even for a command with a required one. The refusals below
  // thus also fix the order: an unknown option or a stray argument is reported before a missing
  // option.
  std::vector<std::string> args = {name};
  if (command.operand != nullptr) {
    args.push_back("some.dat");
  }
  std::vector<std::string> unknown = args;
  unknown.push_back("--frobnicate");
  expectRefusal(unknown,
                "--frobnicate: unknown option \\(globepack " + name + " --help lists them\\)");
  std::vector<std::string> stray = args;
  stray.push_back("stray.dat");
  // A command that takes several operands would read stray.dat as one more of them, so there is
  // nothing to refuse. The reason given otherwise depends on whether the command takes an operand
  // at all.
  if (!command.severalOperands)
    expectRefusal(stray, "stray\\.dat: unexpected argument \\(" +
                             std::string(command.operand != nullptr
                                             ? "globepack " + name + " takes one " + command.operand
                                             : "options start with -") +
                             "\\)");
  if (command.operand != nullptr) {
    // The bare name lacks the operand and any required option alike. The operand is the one to be
    // named.
    expectRefusal({name}, name + ": needs a " + command.operand);
  }
  // The table's order decides which missing option is named, so moving a required row ahead of
  // another changes the message expected here.
  for (size_t i = 0; i < command.optionCount; i++) {
    const OptionRow &row = command.options[i];
    if (row.relation.rule == OptionRule::Required) {
      expectRefusal(args, name + ": " + escaped(row.name) + " " + escaped(row.placeholder) +
                              " is required");
      break; // the first one missing is the one named
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, EveryCommand, testing::ValuesIn(everyCommand()), NameOfCase());

// ---- Values of the right kind that cannot draw sensibly ----

struct ValueCase {
  // Shown in failure messages through PrintTo, so it says what is odd about the value.
  const char *name;
  std::vector<std::string> args; // after the command, its output and its FILE
  std::string line;              // a regular expression for the whole line after "globepack: "
};

static void PrintTo(const ValueCase &c, std::ostream *os) {
  *os << c.name;
}

static std::string repeated(const std::string &text, int times) {
  std::string out;
  for (int i = 0; i < times; i++) {
    out += text;
  }
  return out;
}

class BuildValue : public testing::TestWithParam<ValueCase> {};

// Refused as the command line is read, before any image is opened (the
// base named here does not exist) and with nothing written.
TEST_P(BuildValue, IsRefusedBeforeAnythingIsRead) {
  std::string dir = makeTempDir("build-value");
  // If the base were opened before the case's arguments were checked, the error would be about
  // none.png and the expected line would not match.
  std::vector<std::string> args = {"build", "-o", dir + "/out.dat", "--base", dir + "/none.png"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  expectRefusal(args, GetParam().line);
  // The output would be written into this directory, so its being empty shows that no file was
  // left, not even a partial one.
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// These endings are patterns that follow the option and its value, so the literal brackets are
// escaped. The cases wrap the text before them in std::string because two character arrays cannot
// be joined with +.
static const char NOT_A_TIME[] = ": not a time: give UTC as YYYY-MM-DDTHH:MM\\[:SS\\]Z, or now";
// Tried at both edges: the last second of 999 and the first minute of 3001 are both refused with
// this reason.
static const char OUT_OF_YEARS[] =
    ": the sun is placed only for the years 1000 to 3000, where leaving out Delta T \\(the "
    "Earth's slowing rotation\\) keeps it within a tenth of a degree";
// The test is whether 90 divided by the spacing is whole: 7.5 gives 12 and passes, while 180 gives
// a half and is refused.
static const char NOT_DIVIDING[] =
    ": the spacing must be a number of degrees dividing 90 \\(1, 2, 5, 7\\.5, 10, 15, 30, "
    "\\.\\.\\.\\)";
// One texel of 4096 spans 360 / 4096 = 0.087890625 degrees, so two span 0.17578125, which is 90 /
// 512. The case with 513 lines a quadrant divides 90 evenly and fails on this check alone. With
// --max-width 256 the same sum gives 2.8125.
static const char TOO_FINE_AT_4096[] =
    ": lines closer than two texels do not show: the grid is --max-width \\(4096\\) texels "
    "around, so the spacing is at least 0\\.17578125 degrees";

INSTANTIATE_TEST_SUITE_P(
    Checks, BuildValue,
    testing::Values(
        ValueCase{"a grid far wider than the globe",
                  {"--grid", "1e300"},
                  std::string("--grid 1e300") + NOT_DIVIDING},
        ValueCase{
            "a grid of 180 degrees", {"--grid", "180"}, std::string("--grid 180") + NOT_DIVIDING},
        ValueCase{"a grid finer than any texel",
                  {"--grid", "1e-300"},
                  std::string("--grid 1e-300") + TOO_FINE_AT_4096},
        ValueCase{"a grid of a tenth of a degree",
                  {"--grid", "0.1"},
                  std::string("--grid 0\\.1") + TOO_FINE_AT_4096},
        ValueCase{"a grid just under two texels (513 lines a quadrant)",
                  {"--grid", "0.17543859649122806"},
                  std::string("--grid 0\\.17543859649122806") + TOO_FINE_AT_4096},
        ValueCase{"a grid too fine for a small texture",
                  {"--max-width", "256", "--grid", "2"},
                  "--grid 2: lines closer than two texels do not show: the grid is --max-width "
                  "\\(256\\) texels around, so the spacing is at least 2\\.8125 degrees"},
        ValueCase{"a year with a sign",
                  {"--sun-at", "+026-01-01T00:00Z"},
                  std::string("--sun-at \\+026-01-01T00:00Z") + NOT_A_TIME},
        ValueCase{"signed hours and minutes",
                  {"--sun-at", "2026-01-01T+1:+0Z"},
                  std::string("--sun-at 2026-01-01T\\+1:\\+0Z") + NOT_A_TIME},
        ValueCase{"a negative year",
                  {"--sun-at", "-001-01-01T00:00Z"},
                  std::string("--sun-at -001-01-01T00:00Z") + NOT_A_TIME},
        ValueCase{"a month of one digit",
                  {"--sun-at", "2026-1-01T00:00Z"},
                  std::string("--sun-at 2026-1-01T00:00Z") + NOT_A_TIME},
        ValueCase{"a year of five digits",
                  {"--sun-at", "20260-01-01T00:00Z"},
                  std::string("--sun-at 20260-01-01T00:00Z") + NOT_A_TIME},
        ValueCase{"a leading space",
                  {"--sun-at", " 2026-01-01T00:00Z"},
                  std::string("--sun-at  2026-01-01T00:00Z") + NOT_A_TIME},
        ValueCase{"year 1",
                  {"--sun-at", "0001-01-01T00:00Z"},
                  std::string("--sun-at 0001-01-01T00:00Z") + OUT_OF_YEARS},
        ValueCase{"the last second before 1000",
                  {"--sun-at", "0999-12-31T23:59:59Z"},
                  std::string("--sun-at 0999-12-31T23:59:59Z") + OUT_OF_YEARS},
        ValueCase{"the first moment after 3000",
                  {"--sun-at", "3001-01-01T00:00Z"},
                  std::string("--sun-at 3001-01-01T00:00Z") + OUT_OF_YEARS},
        ValueCase{"year 9999",
                  {"--sun-at", "9999-12-31T23:59Z"},
                  std::string("--sun-at 9999-12-31T23:59Z") + OUT_OF_YEARS},
        ValueCase{"a caption on two lines",
                  {"--caption", "two\nlines"},
                  "--caption: the text holds a line break \\(character 4\\): the strip shows "
                  "one line"},
        ValueCase{"a caption with a carriage return",
                  {"--caption", "a\rb"},
                  "--caption: the text holds a line break \\(character 2\\): .*"},
        ValueCase{"a caption with a line separator",
                  {"--caption", "a\u2028b"},
                  "--caption: the text holds a line break \\(character 2\\): .*"},
        ValueCase{"a caption with an escape sequence",
                  {"--caption", "\x1b[1mbold"},
                  "--caption: the text holds the control character U\\+001B \\(character 1\\): "
                  "the strip takes printable text"},
        ValueCase{"a caption with a bell",
                  {"--caption", "ding\a"},
                  "--caption: the text holds the control character U\\+0007 \\(character 5\\): "
                  ".*"},
        ValueCase{"a caption with a tab",
                  {"--caption", "a\tb"},
                  "--caption: the text holds the control character U\\+0009 .*"},
        ValueCase{"a caption with a delete",
                  {"--caption", "a\x7f"},
                  "--caption: the text holds the control character U\\+007F .*"},
        ValueCase{"a caption with a C1 control",
                  {"--caption", "a\u009b"},
                  "--caption: the text holds the control character U\\+009B .*"},
        ValueCase{"a caption reversed by a right-to-left override",
                  {"--caption", "\u202eabc def"},
                  "--caption: the text holds the direction control U\\+202E \\(character 1\\): "
                  "the strip shows the characters in the order given"},
        ValueCase{"a caption with a left-to-right embedding",
                  {"--caption", "a\u202ab"},
                  "--caption: the text holds the direction control U\\+202A \\(character 2\\): .*"},
        ValueCase{"a caption with a right-to-left isolate",
                  {"--caption", "ab\u2067c"},
                  "--caption: the text holds the direction control U\\+2067 \\(character 3\\): .*"},
        ValueCase{"a caption with a pop directional isolate",
                  {"--caption", "abc\u2069"},
                  "--caption: the text holds the direction control U\\+2069 \\(character 4\\): .*"},
        ValueCase{"a caption of 10,000 characters",
                  {"--caption", std::string(10000, 'x')},
                  "--caption: the text is 10000 characters long and the strip holds 508 at most"},
        ValueCase{"a caption too long for a narrower strip",
                  {"--max-width", "512", "--caption", repeated("\u00e9", 300)},
                  "--caption: the text is 300 characters long and the strip holds 254 at most"},
        ValueCase{"a caption of spaces",
                  {"--caption", "   "},
                  "--caption: the text is only spaces: nothing to draw"}),
    NameOfCase());

// What real scripts need stays: joiners (Indic scripts, emoji sequences) and
// the direction marks of mixed-script text, which reorder nothing.
TEST(CaptionText, TakesJoinersAndDirectionMarks) {
  // The samples hold the zero-width joiner U+200D, the non-joiner U+200C and the marks U+200E and
  // U+200F. They are invisible like the refused direction controls, so a check that turned away
  // every invisible character would fail here.
  for (const char *text :
       {"\u0915\u094d\u200d\u0937", "\U0001F469\u200D\U0001F52C",
        "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645", "\u05e9\u05dc\u05d5\u05dd (1)\u200f",
        "Earth\u200e \u05d0\u05e8\u05e5"}) {
    // Asks the caption check directly, with the default texture width. An empty answer means it
    // has no objection, so no image or run of the program is needed.
    EXPECT_EQ(captionTextProblem(text, 4096), "") << text;
  }
}

// The parameterised cases run under the name Checks/RenderValue, so the plain tests further down
// that share the name RenderValue form a suite of their own.
class RenderValue : public testing::TestWithParam<ValueCase> {};

TEST_P(RenderValue, IsRefusedBeforeAnythingIsDrawn) {
  std::string dir = makeTempDir("render-value");
  // none.dat is never created, so a refusal that names the option's value shows that the value was
  // checked before the file was opened.
  std::vector<std::string> args = {"render", dir + "/none.dat", "-o", dir + "/out.png"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  expectRefusal(args, GetParam().line);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// Both ends belong to the range: 360 and -360 are drawn in a test below, while -360.5 is refused
// here. The pairs put the bad number first in some cases and second in others, so checking only
// one would be noticed.
static const char TURN_RANGE[] = ": each number must be from -360 to 360";

// The largest float is about 3.4e38, so 1e39 and 3.5e38 are numbers as doubles but would overflow
// if narrowed before the range check. For --size, "0x10" is the pair 0 and 10, not a hexadecimal
// number, and fails on the 0. "10.5x10" is within the range and fails only for not being whole.
INSTANTIATE_TEST_SUITE_P(
    Checks, RenderValue,
    testing::Values(
        ValueCase{"a turn beyond a float",
                  {"--turn", "1e39,0"},
                  std::string("--turn 1e39,0") + TURN_RANGE},
        ValueCase{"a turn just beyond a float",
                  {"--turn", "0,3.5e38"},
                  std::string("--turn 0,3\\.5e38") + TURN_RANGE},
        ValueCase{"a huge turn", {"--turn", "1e300,0"}, std::string("--turn 1e300,0") + TURN_RANGE},
        ValueCase{"a turn past a whole one",
                  {"--turn", "0,-360.5"},
                  std::string("--turn 0,-360\\.5") + TURN_RANGE},
        ValueCase{"a distance beyond a float",
                  {"--distance", "1e39"},
                  "--distance 1e39: the value must be from 2\\.001 to 4\\.601"},
        ValueCase{"a distance nearer than \"+\" reaches",
                  {"--distance", "2"},
                  "--distance 2: the value must be from 2\\.001 to 4\\.601"},
        ValueCase{"slices past the viewer's most",
                  {"--slices", "101"},
                  "--slices 101: the value must be from 1 to 100"},
        ValueCase{"a size of no pixels",
                  {"--size", "0x10"},
                  "--size 0x10: each number must be from 1 to 8192"},
        ValueCase{"a size of part of a pixel",
                  {"--size", "10.5x10"},
                  "--size 10\\.5x10: the size is two whole numbers, WxH"}),
    NameOfCase());

// A 1 x 1 true-colour base, three 1 x 1 greyscale images, and after them what is given.
static std::string tinyDataFile(const std::string &after) {
  // Built from a list of characters because the data holds zero bytes, at which a string made from
  // a plain literal would end.
  std::string base = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3};
  std::string grey = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0, '\x7f'};
  return base + grey + grey + grey + after;
}

// The limits themselves are taken: a whole turn either way draws (the file
// has bytes after its images, so the picture comes with a warning saying so).
TEST(RenderValue, TakesAWholeTurnEitherWay) {
  std::string dir = makeTempDir("render-turn");
  std::string file = dir + "/trailing.dat", picture = dir + "/out.png";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the program reads it.
  std::ofstream(file) << tinyDataFile("junk");
  std::string errors;
  // A warning leaves the status at 0 and the picture is still written.
  EXPECT_EQ(runGlobepack({"render", file, "-o", picture, "--turn", "360,-360"}, nullptr, &errors),
            0);
  // The 4 bytes are the length of "junk", so changing that text means changing the count here.
  EXPECT_NE(errors.find("globepack: " + file +
                        ": warning: 4 bytes after the fourth image, which the viewer never reads"),
            std::string::npos)
      << errors;
  EXPECT_TRUE(std::filesystem::exists(picture));
}

// A file of which the viewer loads no image at all is no data file: refused
// in one line, nothing written.
TEST(RenderValue, RefusesAFileThatIsNoDataFile) {
  std::string dir = makeTempDir("render-none");
  std::string file = dir + "/picture.png";
  // Starts as a PNG file does, under a matching name, so the bytes are a recognisable kind of file
  // but not this one.
  std::ofstream(file) << "\x89PNG\r\n\x1a\n not a data file, whatever its bytes";
  std::string errors;
  EXPECT_EQ(runGlobepack({"render", file, "-o", dir + "/out.png"}, nullptr, &errors), 1);
  // Compared whole and not searched for, so any further line, such as one for each of the other
  // images, would fail the test.
  EXPECT_EQ(errors, "globepack: " + file +
                        ": is not a data file: the viewer loads none of its images (slot 0 "
                        "(base): the viewer refuses it: Unable to determine image type)\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/out.png"));
}

// What the rows say of their ranges and defaults, in the help: the viewer's
// own facts where render follows the viewer.
TEST(OptionFacts, AreTheViewersAndTheRowsOwn) {
  // The facts are spelled out here as literals. The help test above takes its expectation from
  // rangeAndDefault() itself, so a wrong limit or default in a row would pass there and shows up
  // only here.
  struct Fact {
    const char *command, *option, *facts;
  };
  // The --max-input-pixels text has no opening bracket, so what stands before its default is left
  // unchecked.
  for (const Fact &fact : {Fact{"render", "--slices", "(from 1 to 100; default: 40)"},
                           Fact{"render", "--distance", "(from 2.001 to 4.601; default: 2.801)"},
                           Fact{"render", "--size", "(from 1 to 8192; default: 480x480)"},
                           Fact{"render", "--turn", "(from -360 to 360; default: 0,0)"},
                           Fact{"build", "--max-width", "(from 16 to 16384; default: 4096)"},
                           Fact{"build", "--max-input-pixels", "default: 3732480000)"},
                           Fact{"build", "--base-format", "(default: rgb)"},
                           Fact{"web", "--quality", "(from 1 to 100; default: 85)"}}) {
    std::string help;
    ASSERT_EQ(runGlobepack({fact.command, "--help"}, &help), 0);
    std::string option = "\n  " + std::string(fact.option) + " ";
    size_t at = help.find(option);
    ASSERT_NE(at, std::string::npos) << fact.option;
    // Cuts out this option's entry alone, so that a fact belonging to a neighbouring option cannot
    // satisfy the search.
    size_t end = std::min(help.find("\n  -", at + 1), help.find("\n\n", at + 1));
    // The entry is unwrapped first, since the help may break a line in the middle of a fact.
    EXPECT_NE(words(help.substr(at, end - at)).find(fact.facts), std::string::npos)
        << fact.command << " " << fact.option << ":\n"
        << help.substr(at, end - at);
  }
}

// ---- Error lines as a terminal shows them ----

struct ErrorLineCase {
  const char *name;
  std::vector<std::string> args;
  std::string line; // the whole of standard error
};

static void PrintTo(const ErrorLineCase &c, std::ostream *os) {
  *os << c.name;
}

class ErrorLine : public testing::TestWithParam<ErrorLineCase> {};

// Whatever the arguments hold, an error is one line of text a terminal
// shows as it is: no line of its own forged, no escape sequence acted on.
TEST_P(ErrorLine, IsOneLineOfPrintableText) {
  std::string output, errors;
  EXPECT_EQ(runGlobepack(GetParam().args, &output, &errors), 1);
  EXPECT_EQ(output, "");
  EXPECT_EQ(errors, GetParam().line);
  // Leaves out the last byte, the line break that ends the message. Written as i + 1 < size
  // because size() - 1 would wrap round to a huge number if nothing had been printed.
  for (size_t i = 0; i + 1 < errors.size(); i++) {
    // Where char is signed, the bytes of letters such as "ü" would be negative and fail the
    // comparison with 0x20.
    unsigned char byte = errors[i];
    // This looks at single bytes, so a C1 or direction control encoded in UTF-8 would get past it.
    // The comparison with the exact line above is what catches those.
    EXPECT_TRUE(byte >= 0x20 && byte != 0x7f) << "byte " << i << " is " << int(byte);
  }
}

// The system's own wording for a missing file, with the line break that ends the error.
static const std::string MISSING = ": No such file or directory\n";
// 2000 + 1 + 2999 makes 5000 characters, with both parts far over the usual limit of 255 for one
// name, so the system answers "File name too long". The different letters show which end of the
// name was kept.
static const std::string LONG_NAME = std::string(2000, 'a') + "/" + std::string(2999, 'z');

// These lines are compared as plain text, so nothing is escaped for a regex. A typed backslash is
// doubled, which keeps a typed \n apart from a real line break. Long arguments keep 80 characters
// at each end around "…", so 160 is the longest shown whole; the option of 3000 keeps "--" and 78
// more at its start. An empty argument appears as a pair of quotes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorLine,
    testing::Values(
        ErrorLineCase{"a new line forging a second error",
                      {"list", "a\nglobepack: fake.dat: fine"},
                      "globepack: a\\nglobepack: fake.dat: fine" + MISSING},
        ErrorLineCase{"escape sequences retitling and colouring the terminal",
                      {"build", "--x\x1b]0;pwned\a\x1b[31mRED"},
                      "globepack: --x\\x1b]0;pwned\\a\\x1b[31mRED: unknown option (globepack "
                      "build --help lists them)\n"},
        ErrorLineCase{"a tab, a carriage return, a delete and a C1 control",
                      {"list", "a\tb\rc\x7f\u009b"},
                      "globepack: a\\tb\\rc\\x7f\\x9b" + MISSING},
        ErrorLineCase{"a right-to-left override and an isolate",
                      {"list", "\u202etad.\u2066x\u2069"},
                      "globepack: \\u202etad.\\u2066x\\u2069" + MISSING},
        ErrorLineCase{"bytes that are not UTF-8, and a backslash",
                      {"list", "\xff\xc3(\\n"},
                      "globepack: \\xff\\xc3(\\\\n" + MISSING},
        ErrorLineCase{"letters of other scripts, shown as they are",
                      {"list", "Zürich-東京.dat"},
                      "globepack: Zürich-東京.dat" + MISSING},
        ErrorLineCase{"a name of 5000 characters, kept at its start and end",
                      {"list", LONG_NAME},
                      "globepack: " + std::string(80, 'a') + "…" + std::string(80, 'z') +
                          ": File name too long\n"},
        ErrorLineCase{"a name of 160 characters, shown whole",
                      {"list", std::string(160, 'q')},
                      "globepack: " + std::string(160, 'q') + MISSING},
        ErrorLineCase{"an option of 3000 characters",
                      {"build", "--" + std::string(2998, 'x')},
                      "globepack: --" + std::string(78, 'x') + "…" + std::string(80, 'x') +
                          ": unknown option (globepack build --help lists them)\n"},
        ErrorLineCase{"an empty command",
                      {""},
                      "globepack: \"\": unknown command (build, list, render or web)\n"},
        ErrorLineCase{"an argument after --version",
                      {"--version", "extra"},
                      "globepack: extra: unexpected argument (globepack --version takes none)\n"}),
    NameOfCase());
