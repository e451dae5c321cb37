// What build, web and render say of their progress on standard error: on a
// real terminal (a pseudo-terminal) one line rewritten, each stage with the
// percentage of its pass; through a pipe one line as each stage ends; with
// -q nothing. Warnings and errors stand on lines of their own, and the lines
// never reach an output written to standard output.
#include <gtest/gtest.h>

#include <fstream>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "case_names.h"
#include "process.h"
#include "source_images.h"
#include "test_files.h"
#include "test_images.h"

using Names = std::vector<std::string>;

// The maps and data file the runs read, made once.
struct ProgressSources {
  std::string dir = makeTempDir("progress-sources");
  std::string map = dir + "/map.png", square = dir + "/square.png", cut = dir + "/cut.jpg";
  std::string data = dir + "/vantor.dat";
  ProgressSources() {
    // Large enough that libvips reports the decoding in several steps.
    savePng(markedSourceMap(4096), map);
    Image squareMap = markedSourceMap(64);
    squareMap.height = 64;
    squareMap.rgb.resize(size_t(64) * 64 * 3, 128);
    savePng(squareMap, square);
    saveJpeg(markedSourceMap(512), cut);
    std::string jpeg = readText(cut);
    std::ofstream(cut, std::ios::binary) << jpeg.substr(0, jpeg.size() / 2);
    if (runGlobepack({"build", "-q", "-o", data, "--base", map, "--max-width", "2048", "--grid",
                      "30"}) != 0) {
      throw std::runtime_error("cannot build the data file the runs read");
    }
  }
};

static const ProgressSources &sources() {
  static const ProgressSources made;
  return made;
}

// What a run writes to its terminal (a pseudo-terminal 100 columns wide,
// standard output and error alike), and its exit status.
struct TerminalRun {
  std::string screen;
  int status = -1;
};

static TerminalRun runOnTerminal(const Names &args) {
  TerminalRun run;
  struct winsize size = {};
  size.ws_row = 24;
  size.ws_col = 100;
  int terminal = -1;
  pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child == 0) {
    std::vector<std::string> argv = {globepackPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> words;
    for (std::string &word : argv) {
      words.push_back(word.data());
    }
    words.push_back(nullptr);
    execv(words[0], words.data());
    _exit(127);
  }
  if (child < 0) {
    ADD_FAILURE() << "forkpty failed";
    return run;
  }
  char buffer[4096];
  for (;;) {
    struct pollfd ready = {terminal, POLLIN, 0};
    if (poll(&ready, 1, 120000) <= 0) {
      break;
    }
    ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) {
      break; // EIO once the child has closed its side
    }
    run.screen.append(buffer, size_t(got));
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The successive states of the rewritten line: the text after each "\r\033[K".
static Names lineStates(const std::string &screen) {
  Names states;
  const std::string rewrite = "\r\033[K";
  for (size_t at = screen.find(rewrite); at != std::string::npos;) {
    size_t next = screen.find(rewrite, at + rewrite.size());
    states.push_back(screen.substr(at + rewrite.size(), next == std::string::npos
                                                            ? std::string::npos
                                                            : next - at - rewrite.size()));
    at = next;
  }
  return states;
}

static Names linesOf(const std::string &text) {
  Names lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// A command run, and the stages it goes through.
struct StagesCase {
  std::string name;
  std::function<Names(const std::string &dir)> args; // dir takes the output
  Names stages;                                      // each "NAME", in order
  std::string percentage; // a state of the terminal's line that must be seen
};

static void PrintTo(const StagesCase &c, std::ostream *os) {
  *os << c.name;
}

static std::vector<StagesCase> stagesCases() {
  return {
      {"build of every slot",
       [](const std::string &dir) {
         return Names{"build",         "-o",          dir + "/out.dat", "--base", sources().map,
                      "--overlay-one", sources().map, "--grid",         "30",     "--caption",
                      "Earth"};
       },
       {"reading the inputs", "base map", "overlay one", "grid", "caption", "writing OUT"},
       "globepack: [2/6] base map: reading 100%"},
      {"build of the base alone",
       [](const std::string &dir) {
         return Names{"build", "--base", sources().map, "-o", dir + "/out.dat"};
       },
       {"reading the inputs", "base map", "writing OUT"},
       "globepack: [2/3] base map: reading 100%"},
      {"web",
       [](const std::string &dir) {
         return Names{"web", sources().data, "-o", dir + "/out.web"};
       },
       {"checking DATA", "base", "overlay one", "overlay two", "strip", "writing OUT"},
       "globepack: [2/6] base: encoding 100%"},
      {"render",
       [](const std::string &dir) {
         return Names{"render", sources().data, "-o", dir + "/out.png"};
       },
       {"reading DATA", "drawing", "writing OUT"},
       ""},
  };
}

// The stage's name as the run names it, its output and data file in full.
static std::string stageName(std::string name, const std::string &output) {
  for (auto [word, path] : {std::pair{std::string("OUT"), output}, {"DATA", sources().data}}) {
    size_t at = name.find(word);
    if (at != std::string::npos) {
      name.replace(at, word.size(), path);
    }
  }
  return name;
}

static std::string outputOf(const Names &args) {
  for (size_t i = 0; i + 1 < args.size(); i++) {
    if (args[i] == "-o") {
      return args[i + 1];
    }
  }
  return "";
}

class Stages : public testing::TestWithParam<StagesCase> {};

TEST_P(Stages, ThroughAPipeEachEndsOnALineOfItsOwn) {
  const StagesCase &c = GetParam();
  Names args = c.args(makeTempDir("progress-pipe"));
  std::string output, errors;
  ASSERT_EQ(runGlobepack(args, &output, &errors), 0) << errors;
  EXPECT_EQ(output, "");
  Names lines = linesOf(errors);
  ASSERT_EQ(lines.size(), c.stages.size()) << errors;
  for (size_t i = 0; i < lines.size(); i++) {
    std::string lead = "globepack: [" + std::to_string(i + 1) + "/" +
                       std::to_string(c.stages.size()) + "] " +
                       stageName(c.stages[i], outputOf(args)) + ": done, ";
    EXPECT_EQ(lines[i].substr(0, lead.size()), lead) << errors;
    EXPECT_TRUE(std::regex_match(lines[i].substr(std::min(lead.size(), lines[i].size())),
                                 std::regex("[0-9]+\\.[0-9] s")))
        << lines[i];
  }
  EXPECT_EQ(errors.find('\r'), std::string::npos) << "no terminal controls in a log";
  EXPECT_EQ(errors.find('\033'), std::string::npos);
}

TEST_P(Stages, OnATerminalOneLineIsRewritten) {
  const StagesCase &c = GetParam();
  Names args = c.args(makeTempDir("progress-terminal"));
  TerminalRun run = runOnTerminal(args);
  ASSERT_EQ(run.status, 0) << run.screen;
  EXPECT_EQ(run.screen.find('\n'), std::string::npos) << "one line, never a new one";
  Names states = lineStates(run.screen);
  ASSERT_FALSE(states.empty()) << run.screen;
  EXPECT_EQ(run.screen.substr(0, 4), "\r\033[K") << "nothing said but the line";
  EXPECT_EQ(states.back(), "") << "the line is cleared at the end";
  // Every stage shown, in order, each state naming its stage and counting.
  size_t stage = 0;
  for (const std::string &state : states) {
    if (state.empty()) {
      continue;
    }
    std::smatch match;
    ASSERT_TRUE(
        std::regex_match(state, match, std::regex("globepack: \\[([0-9]+)/([0-9]+)\\] (.*)")))
        << state;
    EXPECT_EQ(match[2].str(), std::to_string(c.stages.size()));
    size_t shown = std::stoul(match[1].str());
    ASSERT_GE(shown, stage) << "stages in order: " << state;
    ASSERT_LE(shown, c.stages.size());
    stage = shown;
    std::string named = stageName(c.stages[shown - 1], outputOf(args));
    EXPECT_EQ(match[3].str().substr(0, named.size()), named) << state;
    std::string rest = match[3].str().substr(named.size());
    EXPECT_TRUE(std::regex_match(rest, std::regex("(\\.\\.\\.|(: [a-z]+)? [0-9]{1,3}%)"))) << state;
    EXPECT_LE(state.size(), 99u) << "within the terminal's width";
  }
  EXPECT_EQ(stage, c.stages.size()) << "the last stage shown";
  if (!c.percentage.empty()) {
    EXPECT_NE(std::find(states.begin(), states.end(), c.percentage), states.end())
        << c.percentage << " in\n"
        << run.screen;
  }
}

TEST_P(Stages, QuietSaysNothingAnywhere) {
  const StagesCase &c = GetParam();
  std::string dir = makeTempDir("progress-quiet");
  for (const char *quiet : {"-q", "--quiet"}) {
    Names args = c.args(dir);
    args.insert(args.begin() + 1, quiet);
    std::string output, errors;
    ASSERT_EQ(runGlobepack(args, &output, &errors), 0) << errors;
    EXPECT_EQ(output + errors, "") << quiet;
    TerminalRun run = runOnTerminal(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.screen, "") << quiet << " on a terminal";
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, Stages, testing::ValuesIn(stagesCases()), NameOfCase());

TEST(Progress, SomePercentagesAreSeenOnTheWayNotOnlyTheEnd) {
  // The decoding of a large map reports as it goes: the terminal sees it
  // between 0 and 100, in rising order.
  std::string dir = makeTempDir("progress-steps");
  TerminalRun run = runOnTerminal({"build", "-o", dir + "/out.dat", "--base", sources().map,
                                   "--max-width", "4096", "--overlay-one", sources().map});
  ASSERT_EQ(run.status, 0) << run.screen;
  std::vector<int> reading;
  for (const std::string &state : lineStates(run.screen)) {
    std::smatch match;
    if (std::regex_match(state, match, std::regex(".*\\] base map: reading ([0-9]+)%"))) {
      reading.push_back(std::stoi(match[1].str()));
    }
  }
  ASSERT_FALSE(reading.empty()) << run.screen;
  EXPECT_EQ(reading.back(), 100);
  EXPECT_TRUE(std::is_sorted(reading.begin(), reading.end())) << run.screen;
}

TEST(Progress, AWarningOnATerminalStandsOnALineOfItsOwn) {
  std::string dir = makeTempDir("progress-warning");
  TerminalRun run = runOnTerminal({"build", "-o", dir + "/out.dat", "--base", sources().square});
  ASSERT_EQ(run.status, 0) << run.screen;
  std::string warning =
      "globepack: " + sources().square + ": warning: 64 x 64 is not 2:1; stretched to 64 x 32\r\n";
  size_t at = run.screen.find(warning);
  ASSERT_NE(at, std::string::npos) << run.screen;
  EXPECT_EQ(run.screen.substr(at - 4, 4), "\r\033[K") << "the progress line cleared first";
  EXPECT_EQ(linesOf(run.screen).size(), 2u) << "the warning's line, then the progress line";
}

TEST(Progress, AFailureEndsTheLineAndSaysWhyAlone) {
  std::string dir = makeTempDir("progress-failure");
  Names args = {"build", "-o", dir + "/out.dat", "--base", sources().cut};
  // Through a pipe: the stages finished, then the error; none for the stage that failed.
  std::string output, errors;
  ASSERT_EQ(runGlobepack(args, &output, &errors), 1);
  Names lines = linesOf(errors);
  ASSERT_EQ(lines.size(), 2u) << errors;
  EXPECT_EQ(lines[0].rfind("globepack: [1/3] reading the inputs: done, ", 0), 0u) << errors;
  EXPECT_EQ(lines[1].rfind("globepack: " + sources().cut + ": ", 0), 0u) << errors;
  EXPECT_EQ(withoutStageLines(errors), lines[1] + "\n");
  // On a terminal: the line cleared, then the error on its own line.
  TerminalRun run = runOnTerminal(args);
  EXPECT_EQ(run.status, 1);
  size_t error = run.screen.find("globepack: " + sources().cut + ": ");
  ASSERT_NE(error, std::string::npos) << run.screen;
  EXPECT_EQ(run.screen.substr(error - 4, 4), "\r\033[K") << run.screen;
  EXPECT_EQ(run.screen.substr(run.screen.size() - 2), "\r\n") << "the error's line ends the run";
  EXPECT_EQ(filesIn(dir), Names{}) << "nothing left behind";
}

TEST(Progress, NeverMixesIntoAnOutputOnStandardOutput) {
  std::string dir = makeTempDir("progress-stdout");
  std::string file = dir + "/file.dat";
  ASSERT_EQ(runGlobepack({"build", "-q", "-o", file, "--base", sources().map}), 0);
  // Standard error a pipe of its own: the lines go there, the bytes are the file's.
  std::string streamed, errors;
  ASSERT_EQ(runGlobepack({"build", "-o", "-", "--base", sources().map}, &streamed, &errors), 0);
  EXPECT_EQ(streamed, readText(file));
  EXPECT_EQ(linesOf(errors).size(), 3u) << errors;
  // Standard error the same file as standard output (2>&1): nothing is said.
  std::string both = dir + "/both.dat";
  std::string command =
      "'" + globepackPath() + "' build -o - --base '" + sources().map + "' >'" + both + "' 2>&1";
  ASSERT_EQ(runCommand({"sh", "-c", command}), 0);
  EXPECT_EQ(readText(both), readText(file));
  std::string web = dir + "/web.web";
  ASSERT_EQ(runGlobepack({"web", "-q", file, "-o", web}), 0);
  command = "'" + globepackPath() + "' web '" + file + "' -o - >'" + both + "' 2>&1";
  ASSERT_EQ(runCommand({"sh", "-c", command}), 0);
  EXPECT_EQ(readText(both), readText(web));
}
