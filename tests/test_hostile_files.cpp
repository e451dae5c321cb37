// "vantor.dat" as the worst a disk can hold: a directory, a file the user may
// not read, an empty file, gigabytes of zeros, a gigabyte that starts with
// random bytes. Never a crash or a hang: the program's own lines, then it draws.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <sstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "viewer_run.h"
#include "xserver.h"

class HostileFileTest : public testing::Test {
protected:
  static void SetUpTestSuite() { static std::string display = startPrivateXServer(); }
};

static const char UNKNOWN4[] = "Unable to determine image type - vantor.dat\n"
                               "Unable to determine image type - vantor.dat\n"
                               "Unable to determine image type - vantor.dat\n"
                               "Unable to determine image type - vantor.dat\n";

// Runs the viewer (as user nobody when run as root, who may read anything)
// in dir and returns its console lines once it is up and has drawn.
static std::string runIn(const std::string &dir, bool asNobody = false) {
  ChildProcess viewer;
  std::vector<std::string> argv = {viewerPath()};
  if (asNobody) {
    chmod(dir.c_str(), 0755);
    argv = asOrdinaryUser(argv);
  }
  startProcess(viewer, argv, dir);
  EXPECT_TRUE(waitForOutput(viewer, "Ready!\n", 60000)) << viewer.output;
  Window window = findWindowByTitle(viewerPath(), 10000);
  EXPECT_NE(window, 0u);
  if (window != 0) {
    noteWindowOwner(window, viewer.pid); // setpriv runs it in its own process
    moveWindowOnScreen(window);
    EXPECT_GT(brightness(grabSettled(window).at(240, 240)), 20) << "it draws";
  }
  EXPECT_TRUE(isRunning(viewer));
  stopProcess(viewer);
  return viewer.output;
}

TEST_F(HostileFileTest, DirectoryIsNotAFile) {
  std::string dir = makeTempDir("hostile");
  ASSERT_EQ(mkdir((dir + "/vantor.dat").c_str(), 0755), 0);
  EXPECT_EQ(runIn(dir), "Loading, please wait...\nFile Not Found : vantor.dat\nReady!\n");
}

TEST_F(HostileFileTest, UnreadableFileIsNotFound) {
  std::string dir = makeTempDir("hostile");
  int file = open((dir + "/vantor.dat").c_str(), O_CREAT | O_WRONLY, 0);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "\0\0\2", 3), 3);
  close(file);
  EXPECT_EQ(runIn(dir, true), "Loading, please wait...\nFile Not Found : vantor.dat\nReady!\n");
}

TEST_F(HostileFileTest, EmptyFileHasFourUnknownImages) {
  std::string dir = makeTempDir("hostile");
  close(open((dir + "/vantor.dat").c_str(), O_CREAT | O_WRONLY, 0644));
  EXPECT_EQ(runIn(dir), std::string("Loading, please wait...\n") + UNKNOWN4 + "Ready!\n");
}

TEST_F(HostileFileTest, GigabytesOfZerosAreReadEighteenBytesAtATime) {
  std::string dir = makeTempDir("hostile");
  // Sparse: four gigabytes of zeros that take no room on the disk.
  int file = open((dir + "/vantor.dat").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_EQ(ftruncate(file, 4LL << 30), 0);
  close(file);
  EXPECT_EQ(runIn(dir), std::string("Loading, please wait...\n") + UNKNOWN4 + "Ready!\n");
}

TEST_F(HostileFileTest, AGigabyteOfRandomBytesGivesOnlyTheProgramsOwnLines) {
  std::string dir = makeTempDir("hostile");
  std::string path = dir + "/vantor.dat";
  for (unsigned seed : {1u, 2u, 3u}) {
    int file = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    std::mt19937 random(seed);
    std::vector<uint32_t> block(1 << 20); // 4 MiB of random bytes, then sparse zeros
    for (uint32_t &word : block) {
      word = random();
    }
    ASSERT_EQ(write(file, block.data(), block.size() * 4), ssize_t(block.size() * 4));
    ASSERT_EQ(ftruncate(file, 1LL << 30), 0);
    close(file);
    std::string output = runIn(dir);
    std::regex line("Loading, please wait\\.\\.\\.|Ready!|"
                    "(Image is too deep|Unspecified greyscale mode |Unable to determine image "
                    "type|Image width or height is not positive|Image is too large|Out of "
                    "memory for image|Colour-mapped image is not 8 bits per pixel|Colour map is "
                    "not 256 entries of 24 bits|Greyscale image is not 8 bits per pixel|Image is "
                    "far larger than the rest of the file) - vantor\\.dat");
    std::istringstream lines(output);
    for (std::string text; std::getline(lines, text);) {
      EXPECT_TRUE(std::regex_match(text, line)) << "seed " << seed << ": " << text;
    }
  }
}
