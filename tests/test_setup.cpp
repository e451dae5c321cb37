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

// Whether version satisfies npm's engine range, as Debian's node-semver (the
// reader npm itself uses) says; its modules are where Debian keeps them,
// whichever Node.js runs it.
static bool satisfies(const std::string &version, const std::string &range) {
  std::string output;
  int status = runCommand({"semver", "-r", range, version}, &output, ".", nullptr,
                          {"NODE_PATH=/usr/share/nodejs"});
  // semver prints the version and exits 0 when it satisfies, exits 1 silently when not.
  EXPECT_TRUE(status == 0 ? output == version + "\n" : WEXITSTATUS(status) == 1 && output.empty())
      << "semver -r '" << range << "' " << version << ": status " << status << ", " << output;
  return status == 0;
}

// node --version's "v18.20.4" as "18.20.4".
static std::string plainVersion(std::string text) {
  text.erase(0, text.find_first_of("0123456789"));
  return text.substr(0, text.find_first_of(" \n"));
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
  std::vector<std::string> versions = {debianNode};
  std::string thisNode;
  if (runCommand({"node", "--version"}, &thisNode) == 0) {
    versions.push_back(plainVersion(thisNode));
  }
  // The reader itself, on the two answers: a test of no range could pass by reading nothing.
  EXPECT_TRUE(satisfies("18.20.4", "^14.17.0 || >=16"));
  EXPECT_FALSE(satisfies("18.20.4", ">= 12 < 18"));
  for (const char *lockFile : {"/tests/web/package-lock.json", "/bench/web/package-lock.json"}) {
    auto ranges = nodeRanges(PROJECT_SOURCE_DIR + std::string(lockFile));
    EXPECT_FALSE(ranges.empty()) << lockFile << " names no engines: this check reads nothing";
    for (const auto &[name, range] : ranges) {
      for (const std::string &version : versions) {
        EXPECT_TRUE(satisfies(version, range))
            << lockFile << ": " << name << " wants node " << range << ", not " << version;
      }
    }
  }
}
