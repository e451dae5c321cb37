// globepack build onto the file systems people write to besides Linux's
// own: FAT and exFAT (a USB stick), which keep no Unix modes and have no
// nameless files. Each is a real image of that file system, mounted by the
// kernel where it can and through FUSE where it cannot.
#include <gtest/gtest.h>

#include "case_names.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "process.h"
#include "source_images.h"
#include "test_files.h"
#include "test_images.h"

namespace fs = std::filesystem;

struct FileSystemCase {
  std::string name;
  std::vector<std::string> make;   // the command that formats IMAGE
  std::vector<std::string> kernel; // mounts IMAGE at MOUNT by the kernel's driver
  std::vector<std::string> fuse;   // the same through FUSE
};

static void PrintTo(const FileSystemCase &c, std::ostream *os) {
  *os << c.name;
}

static std::vector<std::string> replaced(std::vector<std::string> command, const std::string &image,
                                         const std::string &mount) {
  for (std::string &word : command) {
    word = word == "IMAGE" ? image : word == "MOUNT" ? mount : word;
  }
  return command;
}

// A mounted file system of its own, unmounted when the test ends.
struct Mounted {
  std::string dir = makeTempDir("file-system"), image = dir + "/disk.img", at = dir + "/mnt";
  bool mounted = false;
  std::string why; // why it could not be mounted

  explicit Mounted(const FileSystemCase &c) {
    fs::create_directory(at);
    std::string output;
    if (runCommand({"truncate", "-s", "64M", image}, &output) != 0 ||
        runCommand(replaced(c.make, image, at), &output) != 0) {
      why = "cannot make the file system: " + output;
      return;
    }
    if (runCommand(replaced(c.kernel, image, at), &output) == 0) {
      mounted = true;
      return;
    }
    if (runCommand(replaced(c.fuse, image, at), &output) == 0) {
      mounted = true;
      return;
    }
    why = "neither the kernel nor FUSE can mount it here: " + output;
  }
  ~Mounted() {
    if (mounted) {
      runCommand({"umount", at});
      runCommand(
          {"sh", "-c", "for d in $(losetup -n -O NAME -j \"$0\"); do losetup -d $d; done", image});
    }
  }
};

class FileSystems : public testing::TestWithParam<FileSystemCase> {};

// A new file and a replaced one are written whole, with nothing left beside
// them, although no mode can be set there.
TEST_P(FileSystems, TakeADataFile) {
  Mounted disk(GetParam());
  if (!disk.mounted) {
    GTEST_SKIP() << disk.why;
  }
  std::string map = disk.dir + "/map.png", out = disk.at + "/vantor.dat";
  savePng(markedSourceMap(128), map);
  for (const char *grid : {"30", "15"}) {
    std::string errors, listing;
    ASSERT_EQ(runGlobepack({"build", "-o", out, "--base", map, "--grid", grid}, nullptr, &errors),
              0)
        << errors;
    ASSERT_EQ(runGlobepack({"list", out}, &listing), 0) << listing;
    EXPECT_NE(listing.find("the viewer loads all four images cleanly"), std::string::npos)
        << listing;
    EXPECT_EQ(filesIn(disk.at), std::vector<std::string>{"vantor.dat"});
  }
}

// Where every file is written under a hidden name first, one left by a
// killed run (ours by name, an hour old) is cleared by the next write to
// that folder; a fresh one, which a run may still be writing, and names
// that are not ours stay.
TEST_P(FileSystems, ClearWhatAKilledRunLeft) {
  Mounted disk(GetParam());
  if (!disk.mounted) {
    GTEST_SKIP() << disk.why;
  }
  std::string map = disk.dir + "/map.png", out = disk.at + "/vantor.dat";
  savePng(markedSourceMap(128), map);
  auto leave = [&](const std::string &name, time_t age) {
    std::string path = disk.at + "/" + name;
    int descriptor = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(descriptor, 0) << path;
    ASSERT_EQ(write(descriptor, "partial", 7), 7);
    timespec times[2] = {{time(nullptr) - age, 0}, {time(nullptr) - age, 0}};
    ASSERT_EQ(futimens(descriptor, times), 0);
    close(descriptor);
  };
  leave(".globepack-Old123", 2 * 3600);
  leave(".globepack-Fresh1", 60);
  leave(".globepack-notours", 2 * 3600);
  leave("holiday.jpg", 2 * 3600);
  std::string errors;
  ASSERT_EQ(runGlobepack({"build", "-o", out, "--base", map}, nullptr, &errors), 0) << errors;
  EXPECT_EQ(filesIn(disk.at), (std::vector<std::string>{".globepack-Fresh1", ".globepack-notours",
                                                        "holiday.jpg", "vantor.dat"}));
}

INSTANTIATE_TEST_SUITE_P(Removable, FileSystems,
                         testing::Values(FileSystemCase{"FAT",
                                                        {"mkfs.vfat", "IMAGE"},
                                                        {"mount", "-o", "loop", "IMAGE", "MOUNT"},
                                                        {"fusefat", "-o", "rw+", "IMAGE", "MOUNT"}},
                                         FileSystemCase{
                                             "exFAT",
                                             {"mkfs.exfat", "IMAGE"},
                                             {"mount", "-o", "loop", "IMAGE", "MOUNT"},
                                             // exFAT's FUSE driver mounts a block device only.
                                             {"sh", "-c",
                                              "dev=$(losetup -f --show \"$0\") || exit 1; "
                                              "mount.exfat-fuse \"$dev\" \"$1\" || "
                                              "{ losetup -d \"$dev\"; exit 1; }",
                                              "IMAGE", "MOUNT"}}),
                         NameOfCase());

// On any file system, a leftover of our name that another user owns is
// theirs, however old: it stays.
TEST(Leftovers, OfAnotherOwnerStay) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to give a file to another user";
  }
  std::string dir = makeTempDir("leftover-owner"), map = dir + "/map.png";
  std::string folder = dir + "/out";
  fs::create_directory(folder);
  savePng(markedSourceMap(128), map);
  std::string theirs = folder + "/.globepack-Their1", ours = folder + "/.globepack-Ours12";
  for (const std::string &path : {theirs, ours}) {
    int descriptor = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(descriptor, 0);
    timespec times[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
    ASSERT_EQ(futimens(descriptor, times), 0);
    close(descriptor);
  }
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  std::string errors;
  ASSERT_EQ(runGlobepack({"build", "-o", folder + "/vantor.dat", "--base", map}, nullptr, &errors),
            0)
      << errors;
  EXPECT_EQ(filesIn(folder), (std::vector<std::string>{".globepack-Their1", "vantor.dat"}));
}
