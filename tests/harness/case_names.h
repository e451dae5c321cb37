// Names for the cases of a table of tests, so that ctest lists a case by
// what it is: "a block beyond 2 GiB" becomes a_block_beyond_2_GiB.
#pragma once

#include <gtest/gtest.h>
#include <string>

// The description's letters and digits, each other run of characters one underscore
// (GoogleTest takes nothing else in a name).
inline std::string caseName(const std::string &description) {
  std::string name;
  for (char c : description) {
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (kept) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') {
    name.pop_back();
  }
  return name;
}

// INSTANTIATE_TEST_SUITE_P's namer for cases that carry a name.
struct NameOfCase {
  template <typename Case> std::string operator()(const testing::TestParamInfo<Case> &info) const {
    return caseName(info.param.name);
  }
};

// INSTANTIATE_TEST_SUITE_P's namer for a table of the two values false and true,
// each described by what the switch means: NameOfSwitch("one level", "mipmapped").
struct NameOfSwitch {
  NameOfSwitch(const char *whenFalse, const char *whenTrue)
      : whenFalse(whenFalse), whenTrue(whenTrue) {}
  std::string operator()(const testing::TestParamInfo<bool> &info) const {
    return caseName(info.param ? whenTrue : whenFalse);
  }
  const char *whenFalse, *whenTrue;
};
