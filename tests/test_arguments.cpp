// The command line: the decimal conversion and which arguments set the tessellation.
#include <gtest/gtest.h>

#include "arguments.h"
#include "view_state.h"

struct ScanCase {
  std::vector<const char *> args; // after the program name
  int expectedSlices;
  const char *expectedOutput;
};

class ArgumentScan : public testing::TestWithParam<ScanCase> {};

TEST_P(ArgumentScan, SetsTessellationAndPrintsEachAcceptedArgument) {
  const ScanCase &c = GetParam();
  viewState = ViewState{};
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

#define SLICES(n) "The globe model will use " #n " slices.\n"

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentScan,
    testing::Values(ScanCase{{}, 40, ""}, ScanCase{{"100"}, 100, SLICES(100)},
                    ScanCase{{"101"}, 40, ""}, ScanCase{{"0"}, 40, ""}, ScanCase{{"abc"}, 40, ""},
                    ScanCase{{"12abc"}, 12, SLICES(12)}, ScanCase{{"+7"}, 7, SLICES(7)},
                    ScanCase{{"  \t9"}, 9, SLICES(9)}, ScanCase{{"1"}, 1, SLICES(1)},
                    ScanCase{{"-5"}, -5, SLICES(-5)},
                    ScanCase{{"20", "30"}, 30, SLICES(20) SLICES(30)},
                    ScanCase{{"30", "abc", "200"}, 30, SLICES(30)},
                    // The operand of a GLUT option is scanned like any argument.
                    ScanCase{{"-geometry", "50x50"}, 50, SLICES(50)},
                    // 4294967346 keeps its low 32 bits: 50.
                    ScanCase{{"4294967346"}, 50, SLICES(50)},
                    // 2147483648 wraps to INT32_MIN, which is negative and so accepted.
                    ScanCase{{"2147483648"}, INT32_MIN, SLICES(-2147483648)},
                    ScanCase{{"+-3"}, 40, ""}, ScanCase{{"- 3"}, 40, ""}, ScanCase{{""}, 40, ""}));

struct ParseCase {
  const char *text;
  int value;
};

class DecimalConversion : public testing::TestWithParam<ParseCase> {};

TEST_P(DecimalConversion, ReadsLikeTheStandardConversion) {
  EXPECT_EQ(parseDecimalArgument(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, DecimalConversion,
                         testing::Values(ParseCase{"42", 42}, ParseCase{"-0", 0},
                                         ParseCase{"\n\r\v\f 8", 8}, ParseCase{"0012", 12},
                                         ParseCase{"2147483647", INT32_MAX},
                                         ParseCase{"-2147483648", INT32_MIN},
                                         ParseCase{"99999999999", 1215752191},
                                         ParseCase{"-4294967297", -1}, ParseCase{"3.9", 3},
                                         ParseCase{"x1", 0}, ParseCase{"+", 0}));
