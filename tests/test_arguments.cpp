// The command line: the decimal conversion and which arguments set the tessellation.
#include <gtest/gtest.h>

#include "arguments.h"
#include "case_names.h"
#include "view_state.h"

struct ScanCase {
  const char *name;
  std::vector<const char *> args; // after the program name
  // Expected of slices and stacks alike; 40 is what remains when no argument is accepted.
  int expectedSlices;
  // Everything the scan prints, one line for each accepted argument in order, and empty when all
  // are refused.
  const char *expectedOutput;
};

class ArgumentScan : public testing::TestWithParam<ScanCase> {};

TEST_P(ArgumentScan, SetsTessellationAndPrintsEachAcceptedArgument) {
  const ScanCase &c = GetParam();
  // The view state is a global that the previous case may have changed, so each case starts from a
  // fresh one.
  viewState = ViewState{};
  // The casts only fit the type of main's argv. The strings are literals, so the scan must not
  // write to them.
  std::vector<char *> argv = {const_cast<char *>("globeview")};
  for (const char *arg : c.args) {
    argv.push_back(const_cast<char *>(arg));
  }
  testing::internal::CaptureStdout();
  scanArguments(int(argv.size()), argv.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expectedOutput);
  EXPECT_EQ(viewState.sphereSlices, c.expectedSlices);
  EXPECT_EQ(viewState.sphereStacks, c.expectedSlices);
}

// #n quotes the argument as it is spelled, without expanding macros, which is why the wrapped case
// below writes out -2147483648: SLICES(INT32_MIN) would expect the text "INT32_MIN". Neighbouring
// literals join, so SLICES(20) SLICES(30) is two lines.
#define SLICES(n) "The globe model will use " #n " slices.\n"

// The cases pin an upper limit of 100 and the refusal of 0, while negative numbers pass. Text with
// no leading number, such as "abc", also converts to 0 and so is refused the same way.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentScan,
    testing::Values(
        ScanCase{"no argument", {}, 40, ""}, ScanCase{"100 the most", {"100"}, 100, SLICES(100)},
        ScanCase{"101 one too many", {"101"}, 40, ""}, ScanCase{"0 refused", {"0"}, 40, ""},
        ScanCase{"letters refused", {"abc"}, 40, ""},
        ScanCase{"digits then letters", {"12abc"}, 12, SLICES(12)},
        ScanCase{"a plus sign", {"+7"}, 7, SLICES(7)},
        ScanCase{"leading blanks", {"  \t9"}, 9, SLICES(9)},
        ScanCase{"1 the fewest", {"1"}, 1, SLICES(1)},
        ScanCase{"a negative number", {"-5"}, -5, SLICES(-5)},
        ScanCase{"the last of two wins", {"20", "30"}, 30, SLICES(20) SLICES(30)},
        ScanCase{"refused ones keep the accepted", {"30", "abc", "200"}, 30, SLICES(30)},
        // The operand of a GLUT option is scanned like any argument.
        ScanCase{"a GLUT option's operand", {"-geometry", "50x50"}, 50, SLICES(50)},
        // 4294967346 keeps its low 32 bits: 50.
        ScanCase{"beyond 32 bits", {"4294967346"}, 50, SLICES(50)},
        // 2147483648 wraps to INT32_MIN, which is negative and so accepted.
        ScanCase{"2 to the 31 wraps negative", {"2147483648"}, INT32_MIN, SLICES(-2147483648)},
        ScanCase{"two signs", {"+-3"}, 40, ""},
        ScanCase{"a sign apart from its digits", {"- 3"}, 40, ""}, ScanCase{"empty", {""}, 40, ""}),
    NameOfCase());

struct ParseCase {
  const char *name;
  const char *text;
  int value;
};

// Tests the conversion by itself, including results such as 0 that the scan would refuse and so
// never show.
class DecimalConversion : public testing::TestWithParam<ParseCase> {};

TEST_P(DecimalConversion, ReadsLikeTheStandardConversion) {
  EXPECT_EQ(parseDecimalArgument(GetParam().text), GetParam().value) << GetParam().text;
}

// Values beyond int keep their low 32 bits: 99999999999 less 23 times 4294967296 is 1215752191,
// and -4294967297 is one below -4294967296, which leaves -1.
INSTANTIATE_TEST_SUITE_P(Cases, DecimalConversion,
                         testing::Values(ParseCase{"plain", "42", 42},
                                         ParseCase{"minus zero", "-0", 0},
                                         ParseCase{"leading white space", "\n\r\v\f 8", 8},
                                         ParseCase{"leading zeros", "0012", 12},
                                         ParseCase{"the largest int", "2147483647", INT32_MAX},
                                         ParseCase{"the smallest int", "-2147483648", INT32_MIN},
                                         ParseCase{"above int wraps", "99999999999", 1215752191},
                                         ParseCase{"below int wraps", "-4294967297", -1},
                                         ParseCase{"a fraction stops at the point", "3.9", 3},
                                         ParseCase{"a letter first", "x1", 0},
                                         ParseCase{"a sign alone", "+", 0}),
                         NameOfCase());
