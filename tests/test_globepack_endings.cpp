// How a globepack run ends, and what it leaves: killed by any signal or by
// the file-size limit, its output swapped for something else meanwhile, its
// output on standard output (full, closed, a terminal), its input a pipe.
// Whatever happens, a file it writes is whole and clean by `list`, or it is
// absent and the old output is as it was.
#include <gtest/gtest.h>

#include "case_names.h"

#include <csignal>
#include <dirent.h>
#include <functional>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process.h"
#include "source_images.h"
#include "test_files.h"
#include "test_images.h"

using Names = std::vector<std::string>;

// The maps the builds read, made once.
struct EndingSources {
  std::string dir = makeTempDir("ending-sources");
  std::string small = dir + "/small.png", large = dir + "/large.png";
  EndingSources() {
    savePng(markedSourceMap(128), small);
    // Stored 8192 wide: the 100 MB data file takes long enough to write for a
    // test to see it being written; decoded in memory, under libvips' disc
    // threshold, so it is the only file the build writes.
    savePng(markedSourceMap(6144), large);
  }
};

static const EndingSources &sources() {
  static EndingSources made;
  return made;
}

static Names largeBuild(const std::string &output) {
  return {globepackPath(), "build", "-o", output, "--base", sources().large, "--max-width", "8192"};
}

// A small, clean data file at path, as an earlier build left it; its bytes.
static std::string earlierOutput(const std::string &path) {
  std::string errors;
  EXPECT_EQ(runGlobepack({"build", "-o", path, "--base", sources().small}, nullptr, &errors), 0)
      << errors;
  return readText(path);
}

static void expectCleanByList(const std::string &path) {
  std::string output, errors;
  EXPECT_EQ(runGlobepack({"list", path}, &output, &errors), 0) << output << errors;
}

// A file the process has open in folder, which for a build writing there
// can only be its new data file (with no name yet, or a hidden one): the
// descriptor's /proc path, or "".
static std::string fileBeingWritten(pid_t pid, const std::string &folder) {
  std::string descriptors = "/proc/" + std::to_string(pid) + "/fd", found;
  DIR *open = opendir(descriptors.c_str());
  for (dirent *entry = open ? readdir(open) : nullptr; entry && found.empty();
       entry = readdir(open)) {
    std::string path = descriptors + "/" + entry->d_name;
    char target[4096];
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, size_t(length)).rfind(folder + "/", 0) == 0) {
      found = path;
    }
  }
  if (open != nullptr) {
    closedir(open);
  }
  return found;
}

// Watches a running build until it writes its data file in folder; that
// file's /proc path, or "" when the build ended first.
static std::string waitForFileBeingWritten(ChildProcess &child, const std::string &folder) {
  while (isRunning(child)) {
    std::string path = fileBeingWritten(child.pid, folder);
    if (!path.empty()) {
      return path;
    }
    usleep(200);
  }
  return "";
}

// ---- Every ending of a build leaves the old output as it was ----

struct Ending {
  const char *name;
  int signal;           // what ends the build
  bool fileSizeLimited; // sent by the kernel as the data file outgrows the limit
};

static void PrintTo(const Ending &e, std::ostream *os) {
  *os << e.name;
}

class BuildEnding : public testing::TestWithParam<Ending> {};

// The signal arrives while the new data file is being written, the moment
// its loss matters most; the old output and its folder stay as they were,
// and none of libvips' temporary images is left either.
TEST_P(BuildEnding, AnInterruptedBuildLeavesNothingBehind) {
  const Ending &ending = GetParam();
  for (int attempt = 0;; attempt++) {
    ASSERT_LT(attempt, 3) << "the build always ended before it was seen writing";
    std::string dir = makeTempDir("ending"), temporary = makeTempDir("ending-tmp");
    std::string output = dir + "/out.dat", before = earlierOutput(output);
    Names argv = largeBuild(output);
    if (ending.fileSizeLimited) {
      argv.insert(argv.begin(), {"/usr/bin/prlimit", "--fsize=" + std::to_string(32 << 20), "--"});
    }
    ChildProcess child;
    startProcess(child, argv, dir, {"TMPDIR=" + temporary});
    if (!ending.fileSizeLimited) {
      if (waitForFileBeingWritten(child, dir).empty()) {
        continue; // a busy machine looked away for the whole write: again
      }
      kill(child.pid, ending.signal);
    }
    int status = waitForExit(child, 120000);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.signal)
        << "wait status " << status << ": " << child.output;
    EXPECT_EQ(filesIn(dir), Names{"out.dat"}) << "nothing beside the output";
    EXPECT_TRUE(readText(output) == before) << "the old output, byte for byte";
    EXPECT_EQ(filesIn(temporary), Names{});
    expectCleanByList(output);
    return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, BuildEnding,
    testing::Values(Ending{"SIGTERM", SIGTERM, false}, Ending{"SIGINT", SIGINT, false},
                    Ending{"SIGHUP", SIGHUP, false}, Ending{"SIGUSR1", SIGUSR1, false},
                    Ending{"SIGALRM", SIGALRM, false}, Ending{"SIGPIPE", SIGPIPE, false},
                    Ending{"SIGKILL", SIGKILL, false},
                    Ending{"SIGXFSZ from the file size limit", SIGXFSZ, true}),
    NameOfCase());

// ---- The output is replaced only while it is what was checked ----

struct Swap {
  const char *name;
  bool outputExists;                             // an earlier output at the start
  std::function<bool(const std::string &)> swap; // done to the output mid-write; false: cannot here
  const char *refusal; // why the build leaves it alone, or nullptr: the build goes ahead
};

static void PrintTo(const Swap &s, std::ostream *os) {
  *os << s.name;
}

class OutputSwap : public testing::TestWithParam<Swap> {};

static bool removed(const std::string &path) {
  return unlink(path.c_str()) == 0;
}

// A file elsewhere, for a link put in place of the output to point to.
static const std::string &victim() {
  static std::string path = [] {
    std::string made = makeTempDir("swap-victim") + "/victim";
    std::ofstream(made) << "victim";
    return made;
  }();
  return path;
}

// The fields of /proc/PID/stat after the command's name, its state first.
static std::vector<std::string> processStat(pid_t pid) {
  std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(std::min(stat.rfind(')') + 1, stat.size())));
  return {std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
}

// True once the process runs a thread named name (as /proc shows it).
static bool runsThreadNamed(pid_t pid, const std::string &name) {
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR *listing = opendir(tasks.c_str());
  bool found = false;
  for (dirent *entry = listing ? readdir(listing) : nullptr; entry && !found;
       entry = readdir(listing)) {
    found =
        entry->d_name[0] != '.' && readText(tasks + "/" + entry->d_name + "/comm") == name + "\n";
  }
  if (listing != nullptr) {
    closedir(listing);
  }
  return found;
}

// Stops the build in the middle of its image work: after it checked the
// output (at its start, before reading any pixel) and before it opened the
// new data file (after writing which it looks at the output again). Its
// first libvips worker, which starts as the pixels are first read, shows it
// is there. Swaps the output meanwhile and lets the build go on.
TEST_P(OutputSwap, ReplacesOnlyWhatWasChecked) {
  const Swap &swap = GetParam();
  for (int attempt = 0;; attempt++) {
    ASSERT_LT(attempt, 3) << "never stopped the build before it wrote";
    std::string dir = makeTempDir("swap"), output = dir + "/out.dat";
    if (swap.outputExists) {
      earlierOutput(output);
    }
    ChildProcess child;
    startProcess(child, largeBuild(output), dir);
    while (isRunning(child) && !runsThreadNamed(child.pid, "libvips worker")) {
      usleep(100);
    }
    ASSERT_TRUE(isRunning(child)) << "the build ended first: " << child.output;
    kill(child.pid, SIGSTOP);
    while (processStat(child.pid).at(0) != "T") {
      usleep(100);
    }
    if (!fileBeingWritten(child.pid, dir).empty()) {
      kill(child.pid, SIGCONT);
      waitForExit(child, 120000);
      continue; // stopped too late: again
    }
    if (!swap.swap(output)) {
      GTEST_SKIP() << "cannot do that here: " << strerror(errno);
    }
    struct stat swapped = {};
    lstat(output.c_str(), &swapped);
    std::string swappedBytes = S_ISREG(swapped.st_mode) ? readText(output) : "";
    kill(child.pid, SIGCONT);
    int status = waitForExit(child, 120000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(filesIn(dir), Names{"out.dat"}) << "nothing beside the output";
    if (swap.refusal == nullptr) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << child.output;
      expectCleanByList(output);
      return;
    }
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(withoutStageLines(child.output),
              "globepack: " + output + ": " + swap.refusal + "; left as it is\n");
    struct stat after = {};
    ASSERT_EQ(lstat(output.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, swapped.st_ino) << "what was put there stays";
    EXPECT_EQ(after.st_mode, swapped.st_mode);
    EXPECT_TRUE(!S_ISREG(after.st_mode) || readText(output) == swappedBytes);
    EXPECT_EQ(readText(victim()), "victim") << "nothing written through a link";
    return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputSwap,
    testing::Values(
        Swap{"a pipe in place of the earlier output", true,
             [](const std::string &o) { return removed(o) && mkfifo(o.c_str(), 0644) == 0; },
             "changed since it was checked (it is now a pipe)"},
        Swap{"a device in place of the earlier output", true,
             [](const std::string &o) { // a /dev/null of its own
               return removed(o) && mknod(o.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
             },
             "changed since it was checked (it is now a device)"},
        Swap{"a link in place of the earlier output", true,
             [](const std::string &o) {
               return removed(o) && symlink(victim().c_str(), o.c_str()) == 0;
             },
             "changed since it was checked (it is now a symbolic link)"},
        // Likely under the old inode number, which only the change time tells apart.
        Swap{"another file in place of the earlier output", true,
             [](const std::string &o) { return removed(o) && bool(std::ofstream(o) << "newer"); },
             "was replaced or written to since it was checked"},
        Swap{"the earlier output written to", true,
             [](const std::string &o) { return bool(std::ofstream(o, std::ios::app) << "more"); },
             "was replaced or written to since it was checked"},
        Swap{"a pipe where there was nothing", false,
             [](const std::string &o) { return mkfifo(o.c_str(), 0644) == 0; },
             "changed since it was checked (it is now a pipe)"},
        Swap{"a file where there was nothing", false,
             [](const std::string &o) { return bool(std::ofstream(o) << "newer"); },
             "appeared since it was checked"},
        // Nothing there now: the new file replaces nothing, so it goes in.
        Swap{"the earlier output removed", true, removed, nullptr}),
    NameOfCase());

// ---- "-o -": standard output ----

// What goes to standard output is what the file would hold: the data file
// (clean by list) or the picture.
TEST(GlobepackStandardOutput, HoldsWhatTheFileWould) {
  std::string dir = makeTempDir("standard-output"), data = dir + "/out.dat";
  earlierOutput(data);
  std::string streamed, errors;
  ASSERT_EQ(runGlobepack({"build", "-o", "-", "--base", sources().small}, &streamed, &errors), 0)
      << errors;
  EXPECT_TRUE(streamed == readText(data)) << streamed.size() << " bytes";
  writeFile(dir + "/streamed.dat", Bytes(streamed.begin(), streamed.end()));
  expectCleanByList(dir + "/streamed.dat");

  ASSERT_EQ(runGlobepack({"render", data, "-o", dir + "/out.png"}, nullptr, &errors), 0) << errors;
  streamed.clear();
  ASSERT_EQ(runGlobepack({"render", data, "-o", "-"}, &streamed, &errors), 0) << errors;
  EXPECT_TRUE(streamed == readText(dir + "/out.png")) << streamed.size() << " bytes";
  EXPECT_EQ(filesIn(dir), (Names{"out.dat", "out.png", "streamed.dat"})) << "no file named -";
}

// Output that cannot be written is an error, whatever else went well: a
// report, a usage, a data file or a picture lost on the way never exits 0.
TEST(GlobepackStandardOutput, AWriteThatFailsIsAnError) {
  std::string dir = makeTempDir("lost-output"), data = dir + "/out.dat";
  earlierOutput(data);
  struct Case {
    Names args;
    std::string redirect, line;
  };
  std::string full = "No space left on device", closed = "Bad file descriptor";
  for (const Case &c : std::vector<Case>{
           {{"list", data}, ">/dev/full", "standard output: " + full},
           {{"list", data}, ">&-", "standard output: " + closed},
           {{"--help"}, ">/dev/full", "standard output: " + full},
           {{"--version"}, ">/dev/full", "standard output: " + full},
           {{"render", "--help"}, ">/dev/full", "standard output: " + full},
           {{"build", "-o", "-", "--base", sources().small},
            ">/dev/full",
            "-: cannot write to standard output: " + full},
           {{"build", "-o", "-", "--base", sources().small},
            ">&-",
            "-: cannot write to standard output: " + closed},
           {{"render", data, "-o", "-"},
            ">/dev/full",
            "-: cannot write to standard output: " + full},
       }) {
    Names argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + c.redirect, globepackPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string output, errors;
    int status = runCommand(argv, &output, dir, &errors);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.args[0] << " " << c.redirect;
    EXPECT_EQ(withoutStageLines(errors), "globepack: " + c.line + "\n");
  }
  EXPECT_EQ(filesIn(dir), Names{"out.dat"});
}

// A data file or a picture is never sent to a terminal.
TEST(GlobepackStandardOutput, RefusesATerminal) {
  std::string dir = makeTempDir("terminal"), data = dir + "/out.dat";
  earlierOutput(data);
  for (const Names &args :
       {Names{"build", "-o", "-", "--base", sources().small}, Names{"render", data, "-o", "-"}}) {
    std::string command = "exec '" + globepackPath() + "'";
    for (const std::string &word : args) {
      command += " '" + word + "'";
    }
    // script(1) runs the command on a terminal of its own.
    std::string output;
    int status = runCommand({"/usr/bin/script", "-qec", command, "/dev/null"}, &output, dir);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << command << ": " << output;
    EXPECT_NE(output.find("globepack: -: standard output is a terminal; send it to a file or a "
                          "pipe"),
              std::string::npos)
        << output;
    EXPECT_LT(output.size(), 100u) << "no data on the terminal";
  }
  EXPECT_EQ(filesIn(dir), Names{"out.dat"});
}

// ---- Inputs that are not regular files ----

// A pipe (with no writer: opening it to read would wait for ever), a device
// or a folder is refused at once by every command that reads a file by name.
TEST(GlobepackInput, APipeOrADeviceIsRefusedAtOnce) {
  std::string dir = makeTempDir("pipe-input"), pipe = dir + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  std::string small = sources().small;
  struct Case {
    Names args;
    std::string line;
  };
  std::string notRegular = ": is not a regular file (a device or a pipe)";
  for (const Case &c : std::vector<Case>{
           {{"list", pipe}, pipe + notRegular},
           {{"render", pipe, "-o", dir + "/out.png"}, pipe + notRegular},
           {{"render", "/dev/zero", "-o", dir + "/out.png"}, "/dev/zero" + notRegular},
           {{"render", dir, "-o", dir + "/out.png"}, dir + ": is a folder, not a data file"},
           {{"build", "-o", dir + "/out.dat", "--base", pipe}, pipe + notRegular},
           {{"build", "-o", dir + "/out.dat", "--base", small, "--sun-at", "now", "--night", pipe},
            pipe + notRegular},
           {{"build", "-o", dir + "/out.dat", "--base", small, "--overlay-one", pipe},
            pipe + notRegular},
           {{"build", "-o", dir + "/out.dat", "--base", small, "--overlay-two", pipe},
            pipe + notRegular},
           {{"build", "-o", dir + "/out.dat", "--base", small, "--strip", pipe}, pipe + notRegular},
       }) {
    Names argv = {"/usr/bin/timeout", "20", globepackPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string output, errors;
    int status = runCommand(argv, &output, dir, &errors);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
        << c.args[0] << " " << c.line << ": status " << status << " (124: it waited)";
    EXPECT_EQ(withoutStageLines(errors), "globepack: " + c.line + "\n");
    EXPECT_EQ(output, "");
  }
  EXPECT_EQ(filesIn(dir), Names{"pipe"}) << "nothing written";
}
