// Small hostile files that declare far more than they hold, given to
// globepack under an address-space limit of 4 GB or less: each is refused in
// one line naming the file, before it is decoded or read whole, never by a
// signal.
#include <vips/vips8>

#include <gtest/gtest.h>

#include "case_names.h"

#include <functional>
#include <sys/wait.h>

#include "process.h"
#include "source_images.h"
#include "test_files.h"

using vips::VImage;

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#else
#define UNDER_ADDRESS_SANITIZER 0
#endif

struct HostileCase {
  std::string name;
  // Writes the file into dir; returns the globepack arguments that read it
  // (OUT for the output).
  std::function<std::vector<std::string>(const std::string &dir)> make;
  std::string reason;  // what the one line says, after the file's name
  long limitMb = 4096; // the address space it runs in
};

static void PrintTo(const HostileCase &c, std::ostream *os) {
  *os << c.name;
}

static void writeFile(const std::string &path, const std::string &bytes) {
  FILE *file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  fclose(file);
}

// A GIF of a few bytes whose screen and only frame declare width x height.
static std::string gifDeclaring(const std::string &dir, int width, int height) {
  std::string path = dir + "/declares.gif";
  VImage::black(16, 16).gifsave(path.c_str());
  std::string bytes = readText(path);
  auto put = [&](size_t at, int value) {
    bytes[at] = char(value & 0xff);
    bytes[at + 1] = char(value >> 8);
  };
  put(6, width);
  put(8, height);
  size_t frame = bytes.find('\x2c', 13); // the image descriptor, after the colour table
  EXPECT_NE(frame, std::string::npos);
  put(frame + 5, width);
  put(frame + 7, height);
  writeFile(path, bytes);
  return path;
}

class Hostile : public testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, IsRefusedInOneLineUnderALimit) {
  if (UNDER_ADDRESS_SANITIZER) {
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
  }
  VIPS_INIT("test_globepack_bounds");
  const HostileCase &c = GetParam();
  std::string dir = makeTempDir("hostile"), out = dir + "/out";
  std::vector<std::string> args = c.make(dir);
  std::vector<std::string> argv = {
      "/bin/sh", "-c", "ulimit -v " + std::to_string(c.limitMb * 1024) + " && exec \"$0\" \"$@\"",
      globepackPath()};
  for (const std::string &arg : args) {
    argv.push_back(arg == "OUT" ? out : arg);
  }
  std::string output, errors;
  int status = runCommand(argv, &output, ".", &errors);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << errors;
  EXPECT_EQ(WEXITSTATUS(status), 1) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
  EXPECT_EQ(filesIn(dir).size(), 1u) << "nothing beside the hostile file";
}

INSTANTIATE_TEST_SUITE_P(
    Files, Hostile,
    testing::Values(
        HostileCase{"a 74-byte GIF declaring 60000 x 30000",
                    [](const std::string &d) {
                      return std::vector<std::string>{"build", "-o", "OUT", "--base",
                                                      gifDeclaring(d, 60000, 30000)};
                    },
                    "declares.gif: is a GIF, decoded whole: its 6866 MB are more than the 2000 "
                    "MB allowed"},
        // Read through list's checks first: its headers, never its every byte.
        HostileCase{"web of a 2000 MB file of zeros in 512 MB",
                    [](const std::string &d) {
                      std::string zeros = d + "/zeros.dat";
                      EXPECT_EQ(truncate((writeFile(zeros, ""), zeros).c_str(), 2000LL << 20), 0);
                      return std::vector<std::string>{"web", zeros, "-o", "OUT"};
                    },
                    "zeros.dat: slot 0 (base): the viewer refuses it: Unable to determine image "
                    "type (globepack list says more)",
                    512}),
    NameOfCase());
