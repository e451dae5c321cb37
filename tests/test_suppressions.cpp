// The suppression lists say why each rule is there: every memcheck rule and
// every LeakSanitizer rule has a comment line directly above it, and no
// memcheck rule starts with a wildcard frame, which would hide whatever
// lies below it, our own code included.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#ifndef MEMCHECK_SUPPRESSIONS
#error "MEMCHECK_SUPPRESSIONS must name memcheck's suppression file"
#endif
#ifndef LEAK_SANITIZER_SUPPRESSIONS
#error "LEAK_SANITIZER_SUPPRESSIONS must name the source holding LeakSanitizer's list"
#endif

struct Rule {
  std::string name;
  bool commented;             // a comment line directly above it
  std::string firstFrameLine; // memcheck: the first line naming a frame
};

static std::string trimmed(const std::string &line) {
  size_t first = line.find_first_not_of(" \t"), last = line.find_last_not_of(" \t\r");
  return first == std::string::npos ? "" : line.substr(first, last - first + 1);
}

static std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(trimmed(line));
  }
  return lines;
}

static bool startsWith(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The rules of text, each starting on a line startsRule accepts; comments
// start with commentMarker.
static std::vector<Rule> rulesIn(const std::string &text,
                                 bool (*startsRule)(const std::string &line),
                                 const std::string &commentMarker) {
  std::vector<std::string> lines = linesOf(text);
  std::vector<Rule> rules;
  for (size_t i = 0; i < lines.size(); i++) {
    if (!startsRule(lines[i])) {
      continue;
    }
    Rule rule;
    rule.commented = i > 0 && startsWith(lines[i - 1], commentMarker);
    rule.name = lines[i].substr(0, lines[i].rfind('"') + 1);
    if (lines[i] == "{" && i + 1 < lines.size()) {
      // A memcheck rule: its name, its kind, an optional match-leak-kinds line, then frames.
      rule.name = lines[i + 1];
      for (size_t j = i + 3; j < lines.size() && lines[j] != "}"; j++) {
        if (!startsWith(lines[j], "match-leak-kinds:")) {
          rule.firstFrameLine = lines[j];
          break;
        }
      }
    }
    rules.push_back(rule);
  }
  return rules;
}

static bool opensMemcheckRule(const std::string &line) {
  return line == "{";
}

// LeakSanitizer's rules sit in a C++ string, one literal a line: "leak:libname\n".
static bool isLeakSanitizerRule(const std::string &line) {
  return startsWith(line, "\"leak:");
}

static std::vector<Rule> memcheckRules(const std::string &text) {
  return rulesIn(text, opensMemcheckRule, "#");
}

static std::vector<Rule> leakSanitizerRules(const std::string &source) {
  return rulesIn(source, isLeakSanitizerRule, "//");
}

static std::vector<std::string> uncommented(const std::vector<Rule> &rules) {
  std::vector<std::string> names;
  for (const Rule &rule : rules) {
    if (!rule.commented) {
      names.push_back(rule.name);
    }
  }
  return names;
}

static std::string readText(const std::string &path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

using Names = std::vector<std::string>;

TEST(SuppressionCheck, FindsRulesWithoutTheirOwnComment) {
  std::string memcheck = "# why the first\n{\n   first\n   Memcheck:Leak\n   fun:malloc\n}\n"
                         "# a comment for something else\n\n{\n   second\n   Memcheck:Leak\n"
                         "   fun:malloc\n}\n{\n   third\n   Memcheck:Addr8\n   fun:strncmp\n}\n";
  EXPECT_EQ(memcheckRules(memcheck).size(), 3u);
  EXPECT_EQ(uncommented(memcheckRules(memcheck)), (Names{"second", "third"}));
  std::string source = "  return\n      // why the first\n      \"leak:libfirst\\n\"\n"
                       "      \"leak:libsecond\\n\";\n";
  EXPECT_EQ(leakSanitizerRules(source).size(), 2u);
  EXPECT_EQ(uncommented(leakSanitizerRules(source)), (Names{"\"leak:libsecond\\n\""}));
}

TEST(SuppressionCheck, FindsTheFirstFrameOfAMemcheckRule) {
  std::string text = "# c\n{\n   broad\n   Memcheck:Leak\n   match-leak-kinds: definite\n   ...\n"
                     "   obj:*/dri/*\n}\n# c\n{\n   narrow\n   Memcheck:Addr8\n   fun:strncmp\n}\n";
  std::vector<Rule> rules = memcheckRules(text);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].firstFrameLine, "...");
  EXPECT_EQ(rules[1].firstFrameLine, "fun:strncmp");
}

TEST(Suppressions, EveryMemcheckRuleIsCommentedAndStartsAtANamedFrame) {
  std::vector<Rule> rules = memcheckRules(readText(MEMCHECK_SUPPRESSIONS));
  ASSERT_FALSE(rules.empty()) << MEMCHECK_SUPPRESSIONS;
  EXPECT_EQ(uncommented(rules), Names{});
  for (const Rule &rule : rules) {
    EXPECT_NE(rule.firstFrameLine, "...") << rule.name << " hides whatever lies below its frames";
    EXPECT_FALSE(rule.firstFrameLine.empty()) << rule.name << " names no frame";
  }
}

TEST(Suppressions, EveryLeakSanitizerRuleIsCommented) {
  std::vector<Rule> rules = leakSanitizerRules(readText(LEAK_SANITIZER_SUPPRESSIONS));
  ASSERT_FALSE(rules.empty()) << LEAK_SANITIZER_SUPPRESSIONS;
  EXPECT_EQ(uncommented(rules), Names{});
}
