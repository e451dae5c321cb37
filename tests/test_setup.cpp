// What setting up a machine takes, as a new user meets it: install-deps run
// by a normal user with no sudo says what to run as root, and the Node.js
// packages the web tests and benchmark fetch all run on the Node.js that
// Debian 12 ships.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process.h"

#ifndef PROJECT_SOURCE_DIR
#error "PROJECT_SOURCE_DIR must name the source tree"
#endif

namespace fs = std::filesystem;

static const char debianNode[] = "18.20.4"; // Debian 12's nodejs

static std::string readFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

static std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    lines.push_back(line);
  }
  return lines;
}

// As a machine with none of the packages installed (an empty package
// database), no sudo on the path and a user who is not root, install-deps
// prints one line saying so on standard error, the command to run as root on
// standard output, and exits 1; the command's packages are ones apt knows.
TEST(InstallDeps, WithoutRootOrSudoPrintsTheLineToRunAsRoot) {
  std::string dir = makeTempDir("install-deps");
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  fs::copy_file(PROJECT_SOURCE_DIR "/scripts/install-deps", dir + "/install-deps");
  // The tools the script calls, and no sudo.
  fs::create_directory(dir + "/bin");
  for (const char *tool : {"bash", "dpkg-query", "grep", "id"}) {
    std::string found = fs::exists(std::string("/usr/bin/") + tool) ? "/usr/bin/" : "/bin/";
    fs::create_symlink(found + tool, dir + "/bin/" + tool);
  }
  fs::create_directories(dir + "/dpkg/updates");
  std::ofstream(dir + "/dpkg/status").close();

  std::vector<std::string> argv =
      asOrdinaryUser({"/usr/bin/env", "-i", "PATH=" + dir + "/bin",
                      "DPKG_ADMINDIR=" + dir + "/dpkg", dir + "/install-deps", "run"});
  std::string output, errors;
  int status = runCommand(argv, &output, dir, &errors);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1) << output << errors;
  std::vector<std::string> errorLines = linesOf(errors);
  ASSERT_EQ(errorLines.size(), 1u) << errors;
  EXPECT_EQ(errorLines[0].rfind("install-deps: ", 0), 0u) << errors;
  EXPECT_NE(errorLines[0].find("no sudo"), std::string::npos) << errors;

  std::vector<std::string> outputLines = linesOf(output);
  ASSERT_EQ(outputLines.size(), 1u) << output;
  const std::string command = "apt-get update && apt-get install -y --no-install-recommends ";
  ASSERT_EQ(outputLines[0].rfind(command, 0), 0u) << output;
  std::istringstream names(outputLines[0].substr(command.size()));
  std::vector<std::string> install = {"apt-get", "install", "--simulate", "-q"};
  std::string name;
  while (names >> name) {
    install.push_back(name);
  }
  EXPECT_NE(std::find(install.begin(), install.end(), "xplanet-images"), install.end()) << output;
  std::string report;
  EXPECT_EQ(runCommand(install, &report), 0) << report;
}

// A version as three numbers.
struct Version {
  long major = 0, minor = 0, patch = 0;
  bool operator<(const Version &other) const {
    return std::tie(major, minor, patch) < std::tie(other.major, other.minor, other.patch);
  }
};

// Whether version satisfies one of npm's engine ranges, for the forms
// packages use: "||" between sets of space-separated comparators (>=, >,
// <=, <, =, ^, ~ or none, written against the version or apart from it) on
// versions of one to three numbers, "x" or "*". An unknown form fails the
// test that asked, naming it.
static bool satisfies(const Version &version, const std::string &range) {
  static const std::regex comparator(
      R"(^(>=|<=|>|<|=|\^|~)?v?(\d+|x|\*)(?:\.(\d+|x|\*))?(?:\.(\d+|x|\*))?$)");
  size_t start = 0;
  while (start <= range.size()) {
    size_t end = range.find("||", start);
    std::string set = range.substr(start, end == std::string::npos ? end : end - start);
    // A comparator may stand apart from its version (">= 10.16.0").
    static const std::regex spacedOperator(R"((>=|<=|>|<|=|\^|~)\s+)");
    std::istringstream parts(std::regex_replace(set, spacedOperator, "$1"));
    std::string part;
    bool all = true, any = false;
    while (parts >> part) {
      any = true;
      std::smatch match;
      if (!std::regex_match(part, match, comparator)) {
        ADD_FAILURE() << "cannot read the range \"" << range << "\"";
        return false;
      }
      std::string op = match[1];
      auto number = [&](int i) {
        return match[i].matched && match[i] != "x" && match[i] != "*" ? std::stol(match[i]) : -1;
      };
      long major = number(2), minor = number(3), patch = number(4);
      Version low = {std::max(major, 0L), std::max(minor, 0L), std::max(patch, 0L)};
      bool ok;
      if (op == ">=") {
        ok = !(version < low);
      } else if (op == ">") {
        ok = low < version;
      } else if (op == "<") {
        ok = version < low;
      } else if (op == "<=") {
        ok = !(low < version);
      } else if (major < 0) {
        ok = true; // "*" or "x"
      } else {
        // "^1.2.3" up to the next major (of the first non-zero number), "~1.2.3"
        // and "1.2" up to the next minor, "1" up to the next major.
        Version high;
        if (op == "^") {
          high = major > 0 || minor < 0   ? Version{major + 1, 0, 0}
                 : minor > 0 || patch < 0 ? Version{0, minor + 1, 0}
                                          : Version{0, 0, patch + 1};
        } else if (minor < 0) {
          high = {major + 1, 0, 0};
        } else if (op == "~" || patch < 0) {
          high = {major, minor + 1, 0};
        } else {
          high = {major, minor, patch + 1}; // exactly this version
        }
        ok = !(version < low) && version < high;
      }
      all = all && ok;
    }
    if (any && all) {
      return true;
    }
    if (end == std::string::npos) {
      break;
    }
    start = end + 2;
  }
  return false;
}

// "18.20.4" or node --version's "v18.20.4".
static Version parseVersion(const std::string &text) {
  Version version;
  size_t digits = text.find_first_of("0123456789");
  EXPECT_EQ(sscanf(text.c_str() + (digits == std::string::npos ? 0 : digits), "%ld.%ld.%ld",
                   &version.major, &version.minor, &version.patch),
            3)
      << text;
  return version;
}

TEST(NodeEngines, RangeReaderReadsTheFormsPackagesUse) {
  struct Case {
    const char *range, *version;
    bool satisfied;
  } cases[] = {
      {">=18", "18.20.4", true},
      {">=20", "18.20.4", false},
      {">=18.20.5", "18.20.4", false},
      {">=6.9.0", "18.20.4", true},
      {"^14.17.0 || >=16", "18.0.0", true},
      {"^14.17.0 || ^16.13.0", "18.20.4", false},
      {"^0.2.3", "0.2.9", true},
      {"^0.2.3", "0.3.0", false},
      {"~18.19", "18.20.4", false},
      {"18.x", "18.20.4", true},
      {">=12 <19", "18.20.4", true},
      {">=12 <18", "18.20.4", false},
      {">= 10.16.0", "18.20.4", true},
      {">= 12 < 18", "18.20.4", false},
      {"*", "18.20.4", true},
      {"18.20.4", "18.20.4", true},
  };
  for (const Case &test : cases) {
    EXPECT_EQ(satisfies(parseVersion(test.version), test.range), test.satisfied)
        << test.range << " for " << test.version;
  }
}

// Every "engines": { "node": RANGE } of a lock file npm ci installs from,
// with the package that asks it ("" for the project itself).
static std::vector<std::pair<std::string, std::string>> nodeRanges(const std::string &lockFile) {
  std::string lock = readFile(lockFile);
  EXPECT_FALSE(lock.empty()) << lockFile;
  static const std::regex package(R"re("((?:node_modules/[^"]*)?)":\s*\{)re");
  static const std::regex node(R"re("engines":\s*\{[^}]*"node":\s*"([^"]*)")re");
  std::vector<std::pair<std::string, size_t>> entries;
  for (std::sregex_iterator found(lock.begin(), lock.end(), package), end; found != end; ++found) {
    entries.emplace_back((*found)[1], found->position());
  }
  std::vector<std::pair<std::string, std::string>> ranges;
  for (size_t i = 0; i < entries.size(); i++) {
    size_t end = i + 1 < entries.size() ? entries[i + 1].second : lock.size();
    std::string entry = lock.substr(entries[i].second, end - entries[i].second);
    std::smatch range;
    if (std::regex_search(entry, range, node)) {
      ranges.emplace_back(entries[i].first, range[1]);
    }
  }
  return ranges;
}

TEST(NodeEngines, EveryPackageRunsOnDebian12sNodeAndOnThisOne) {
  std::vector<Version> versions = {parseVersion(debianNode)};
  std::string thisNode;
  if (runCommand({"node", "--version"}, &thisNode) == 0) {
    versions.push_back(parseVersion(thisNode));
  }
  for (const char *lockFile : {"/tests/web/package-lock.json", "/bench/web/package-lock.json"}) {
    auto ranges = nodeRanges(PROJECT_SOURCE_DIR + std::string(lockFile));
    EXPECT_FALSE(ranges.empty()) << lockFile << " names no engines: this check reads nothing";
    for (const auto &[name, range] : ranges) {
      for (const Version &version : versions) {
        EXPECT_TRUE(satisfies(version, range))
            << lockFile << ": " << name << " wants node " << range << ", not " << version.major
            << "." << version.minor << "." << version.patch;
      }
    }
  }
}
