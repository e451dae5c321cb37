// The suppression lists say why each rule is there: every memcheck rule and
// every LeakSanitizer rule has a comment line directly above it, and no
// memcheck rule starts with a wildcard frame, which would hide whatever
// lies below it, our own code included. Every rule names a frame or an
// object that is neither ours nor what our code calls: a rule that only
// names a library we call (or a function of it we call) hides our own
// misuse of it too.
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <fstream>
#include <set>
#include <sstream>

#include "process.h"
#include "source_images.h"
#include "viewer_run.h"

#ifndef MEMCHECK_SUPPRESSIONS
#error "MEMCHECK_SUPPRESSIONS must name memcheck's suppression file"
#endif
#ifndef LEAK_SANITIZER_SUPPRESSIONS
#error "LEAK_SANITIZER_SUPPRESSIONS must name the source holding LeakSanitizer's list"
#endif

struct Rule {
  std::string name;
  bool commented;                  // a comment line directly above it
  std::string firstFrameLine;      // memcheck: the first line naming a frame
  std::vector<std::string> frames; // memcheck: "fun:..." and "obj:..."; LeakSanitizer: its pattern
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
        if (startsWith(lines[j], "match-leak-kinds:")) {
          continue;
        }
        if (rule.firstFrameLine.empty()) {
          rule.firstFrameLine = lines[j];
        }
        if (lines[j] != "...") {
          rule.frames.push_back(lines[j]);
        }
      }
    } else {
      // "leak:pattern\n": the pattern between the colon and the escaped newline.
      size_t colon = lines[i].find(':'), end = lines[i].find("\\n");
      rule.frames.push_back(lines[i].substr(colon + 1, end - colon - 1));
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

// What the programs are made of and what they call, from their symbol tables.
struct OurCode {
  std::set<std::string> functions; // defined in our programs (demangled)
  std::set<std::string> objects;   // our programs' paths
  std::set<std::string> calls;     // functions our programs import
  std::set<std::string> libraries; // paths of the libraries those imports come from
};

static bool globMatches(const std::string &pattern, const std::set<std::string> &names) {
  for (const std::string &name : names) {
    if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) {
      return true;
    }
  }
  return false;
}

// LeakSanitizer matches a pattern within a function's or a module's name.
static bool containedIn(const std::string &pattern, const std::set<std::string> &names) {
  for (const std::string &name : names) {
    if (name.find(pattern) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// True when frame (a memcheck "fun:"/"obj:" line, or a LeakSanitizer
// pattern) names neither our code nor a library or function our code calls.
static bool namesOthersCode(const std::string &frame, const OurCode &ours) {
  if (startsWith(frame, "fun:")) {
    std::string pattern = frame.substr(4);
    return !globMatches(pattern, ours.functions) && !globMatches(pattern, ours.calls);
  }
  if (startsWith(frame, "obj:")) {
    std::string pattern = frame.substr(4);
    return !globMatches(pattern, ours.objects) && !globMatches(pattern, ours.libraries);
  }
  return !containedIn(frame, ours.functions) && !containedIn(frame, ours.objects) &&
         !containedIn(frame, ours.calls) && !containedIn(frame, ours.libraries);
}

// The rules that name nothing but our code and what it calls.
static std::vector<std::string> namingOnlyOurs(const std::vector<Rule> &rules,
                                               const OurCode &ours) {
  std::vector<std::string> names;
  for (const Rule &rule : rules) {
    bool others = false;
    for (const std::string &frame : rule.frames) {
      others = others || namesOthersCode(frame, ours);
    }
    if (!others) {
      names.push_back(rule.name);
    }
  }
  return names;
}

static std::vector<std::string> outputLines(const std::vector<std::string> &argv) {
  std::string output;
  runCommand(argv, &output);
  return linesOf(output);
}

// The last word of each line of nm's listing that has one of kinds as its type letter.
static std::set<std::string> symbols(const std::vector<std::string> &argv,
                                     const std::string &kinds) {
  std::set<std::string> names;
  for (const std::string &line : outputLines(argv)) {
    // "ADDRESS T name" or "                 U name": the type letter, then the name.
    size_t type = line.find_first_of(kinds);
    if (type != std::string::npos && type + 2 < line.size() && line[type + 1] == ' ' &&
        (type == 0 || line[type - 1] == ' ')) {
      std::string name = line.substr(type + 2);
      names.insert(name.substr(0, name.find('@')));
    }
  }
  return names;
}

static OurCode ourCode(const std::vector<std::string> &programs) {
  OurCode ours;
  for (const std::string &program : programs) {
    ours.objects.insert(program);
    std::set<std::string> defined = symbols({"nm", "-C", "--defined-only", program}, "TtWi");
    ours.functions.insert(defined.begin(), defined.end());
    std::set<std::string> imports = symbols({"nm", "-D", "--undefined-only", program}, "Uw");
    ours.calls.insert(imports.begin(), imports.end());
    // The libraries the program names ("Shared library: [name]"), as the
    // loader finds them ("name => path (address)"), that one of its imports comes from.
    std::set<std::string> needed;
    for (const std::string &line : outputLines({"readelf", "-d", program})) {
      size_t open = line.find("Shared library: ["), close = line.rfind(']');
      if (open != std::string::npos && close != std::string::npos) {
        needed.insert(line.substr(open + 17, close - open - 17));
      }
    }
    for (const std::string &line : outputLines({"ldd", program})) {
      size_t arrow = line.find(" => "), space = line.rfind(" (");
      if (arrow == std::string::npos || space == std::string::npos || space <= arrow + 4 ||
          needed.count(line.substr(0, arrow)) == 0) {
        continue;
      }
      std::string library = line.substr(arrow + 4, space - arrow - 4);
      for (const std::string &name : symbols({"nm", "-D", "--defined-only", library}, "TtWiV")) {
        if (imports.count(name) != 0) {
          ours.libraries.insert(library);
          break;
        }
      }
    }
  }
  return ours;
}

// The viewer, the data tool and the tests (this program, with the harness) as built.
static const OurCode &builtCode() {
  static OurCode ours = ourCode({viewerPath(), globepackPath(), "/proc/self/exe"});
  return ours;
}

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

TEST(SuppressionCheck, FindsRulesNamingOnlyOurCodeOrWhatItCalls) {
  OurCode ours;
  ours.functions = {"displayScene()", "quantized(vips::VImage const&)"};
  ours.objects = {"/build/globeview"};
  ours.calls = {"malloc", "FcNameParse", "liq_write_remapped_image"};
  ours.libraries = {"/lib/x86_64-linux-gnu/libfontconfig.so.1", "/lib/x86_64-linux-gnu/libc.so.6"};
  std::string memcheck =
      "{\n own\n Memcheck:Leak\n fun:malloc\n fun:displayScene*\n}\n"
      "{\n called-library\n Memcheck:Leak\n fun:*alloc\n obj:*/libfontconfig.so*\n}\n"
      "{\n our-program\n Memcheck:Leak\n fun:malloc\n ...\n obj:*/globeview\n}\n"
      "{\n library-inside\n Memcheck:Leak\n fun:*alloc\n obj:*/libfontconfig.so*\n ...\n"
      " fun:FcInitLoadConfigAndFonts\n}\n"
      "{\n driver\n Memcheck:Leak\n fun:*alloc\n obj:*/dri/*_dri.so\n}\n";
  EXPECT_EQ(namingOnlyOurs(memcheckRules(memcheck), ours),
            (Names{"own", "called-library", "our-program"}));
  std::string source = "\"leak:libfontconfig.so\\n\"\n\"leak:liq_write_remapped_image\\n\"\n"
                       "\"leak:quantized\\n\"\n\"leak:FcInitLoadConfigAndFonts\\n\"\n"
                       "\"leak:/dri/swrast_dri.so\\n\"\n";
  EXPECT_EQ(namingOnlyOurs(leakSanitizerRules(source), ours),
            (Names{"\"leak:libfontconfig.so\\n\"", "\"leak:liq_write_remapped_image\\n\"",
                   "\"leak:quantized\\n\""}));
}

TEST(Suppressions, OurProgramsAreKnownByTheirSymbols) {
  const OurCode &ours = builtCode();
  EXPECT_TRUE(containedIn("displayScene(", ours.functions));
  EXPECT_EQ(ours.calls.count("FcNameParse"), 1u);
  EXPECT_EQ(ours.calls.count("glutMainLoop"), 1u);
  EXPECT_TRUE(containedIn("libfontconfig.so", ours.libraries));
  EXPECT_TRUE(containedIn("libglut.so", ours.libraries));
  // The viewer withdraws freeglut's XInput 2 selection from its window itself.
  EXPECT_TRUE(containedIn("libXi.so", ours.libraries));
}

TEST(Suppressions, EveryRuleNamesCodeThatIsNotOursNorCalledByUs) {
  EXPECT_EQ(namingOnlyOurs(memcheckRules(readText(MEMCHECK_SUPPRESSIONS)), builtCode()), Names{});
  // The one known exception: libimagequant's first lost row buffer is made
  // inside liq_image_create_rgba, whose internal frames Debian's library does
  // not name (the rule's comment says what that costs).
  EXPECT_EQ(namingOnlyOurs(leakSanitizerRules(readText(LEAK_SANITIZER_SUPPRESSIONS)), builtCode()),
            Names{"\"leak:liq_image_create_rgba\\n\""});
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
