// The Debian package, made by CPack from this build as a user would make it:
// lintian and the desktop and AppStream validators find nothing wrong, every
// file is where a Debian user expects it, the desktop entry points at files
// of the package, apt can install it here, and the viewer unpacked from it
// draws the Earth from the data unpacked beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "default_earth.h"
#include "viewer_run.h"
#include "xserver.h"

#if !defined(PROJECT_BINARY_DIR) || !defined(PROJECT_VERSION) || !defined(CPACK_COMMAND)
#error                                                                                             \
    "PROJECT_BINARY_DIR, PROJECT_VERSION and CPACK_COMMAND must name the build, its version and cpack"
#endif

namespace fs = std::filesystem;

class PackageTest : public testing::Test {
protected:
  static std::string packageFile; // the .deb
  static std::string root;        // its contents, unpacked

  static void SetUpTestSuite() {
    std::string dir = makeTempDir("package");
    std::string log;
    ASSERT_EQ(
        runCommand({CPACK_COMMAND, "--config", PROJECT_BINARY_DIR "/CPackConfig.cmake", "-B", dir},
                   &log),
        0)
        << log;
    std::string architecture;
    runCommand({"dpkg", "--print-architecture"}, &architecture);
    architecture = architecture.substr(0, architecture.find('\n'));
    packageFile = dir + "/globeview_" PROJECT_VERSION "_" + architecture + ".deb";
    ASSERT_TRUE(fs::exists(packageFile)) << "no " << packageFile << "\n" << log;
    root = dir + "/root";
    ASSERT_EQ(runCommand({"dpkg-deb", "-x", packageFile, root}, &log), 0) << log;
  }

  static std::string read(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
};
std::string PackageTest::packageFile;
std::string PackageTest::root;

// Lines of a tool's report that start with one of the given tags.
static std::string linesTagged(const std::string &report, const std::vector<std::string> &tags) {
  std::istringstream lines(report);
  std::string line, found;
  while (std::getline(lines, line)) {
    for (const std::string &tag : tags) {
      if (line.rfind(tag, 0) == 0) {
        found += line + "\n";
      }
    }
  }
  return found;
}

TEST_F(PackageTest, LintianReportsNoErrorOrWarning) {
  std::string report;
  int status = runCommand({"lintian", "--pedantic", packageFile}, &report);
  EXPECT_EQ(linesTagged(report, {"E:", "W:"}), "") << report;
  EXPECT_EQ(status, 0) << report;
}

TEST_F(PackageTest, DesktopEntryAndMetainfoValidate) {
  std::string report;
  EXPECT_EQ(
      runCommand({"desktop-file-validate", root + "/usr/share/applications/globeview.desktop"},
                 &report),
      0)
      << report;
  EXPECT_EQ(linesTagged(report, {root}), "") << "no errors, warnings or hints";
  report.clear();
  std::string metainfo = root + "/usr/share/metainfo/org.globeview.globeview.metainfo.xml";
  EXPECT_EQ(runCommand({"appstreamcli", "validate", "--no-net", "--pedantic", metainfo}, &report),
            0)
      << report;
  EXPECT_EQ(report.find("W:"), std::string::npos) << report;
  std::string xml = read(metainfo);
  EXPECT_NE(xml.find("<screenshot type=\"default\">"), std::string::npos);
  EXPECT_NE(xml.find("<content_rating type=\"oars-1.1\""), std::string::npos);
  EXPECT_NE(xml.find("<release version=\"" PROJECT_VERSION "\""), std::string::npos);
}

TEST_F(PackageTest, FilesAreWhereDebianExpectsThem) {
  struct Expected {
    const char *path;
    mode_t mode;
  };
  const Expected files[] = {
      {"usr/bin/globeview", 0755},
      {"usr/bin/globepack", 0755},
      {"usr/share/man/man1/globeview.1.gz", 0644},
      {"usr/share/man/man1/globepack.1.gz", 0644},
      {"usr/share/globeview/vantor.dat", 0644},
      {"usr/share/applications/globeview.desktop", 0644},
      {"usr/share/metainfo/org.globeview.globeview.metainfo.xml", 0644},
      {"usr/share/doc/globeview/copyright", 0644},
      {"usr/share/doc/globeview/changelog.gz", 0644},
  };
  for (const Expected &file : files) {
    struct stat status;
    std::string path = root + "/" + file.path;
    ASSERT_EQ(stat(path.c_str(), &status), 0) << "missing: " << file.path;
    EXPECT_TRUE(S_ISREG(status.st_mode)) << file.path;
    EXPECT_EQ(status.st_mode & 07777, file.mode) << file.path;
  }
  // Nothing outside /usr, and nothing of the build (tests, libraries, headers).
  for (const fs::directory_entry &entry : fs::directory_iterator(root)) {
    EXPECT_EQ(entry.path().filename(), "usr");
  }
  for (const char *absent : {"usr/lib", "usr/include", "usr/local"}) {
    EXPECT_FALSE(fs::exists(root + "/" + absent)) << absent;
  }
  // The data file is the one this build made, byte for byte.
  EXPECT_EQ(read(root + "/usr/share/globeview/vantor.dat"),
            read(PROJECT_BINARY_DIR "/data/vantor.dat"));
  std::string copyright = read(root + "/usr/share/doc/globeview/copyright");
  EXPECT_NE(copyright.find("NASA Visible Earth"), std::string::npos);
  EXPECT_NE(copyright.find("generally not copyrighted"), std::string::npos);
}

TEST_F(PackageTest, IconsArePngsOfTheirDirectorysSize) {
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    std::string dir = std::to_string(size) + "x" + std::to_string(size);
    std::string png = read(root + "/usr/share/icons/hicolor/" + dir + "/apps/globeview.png");
    ASSERT_GT(png.size(), 24u) << dir;
    ASSERT_EQ(png.substr(1, 3), "PNG") << dir;
    auto bigEndian = [&](size_t at) {
      return int(uint8_t(png[at])) << 24 | int(uint8_t(png[at + 1])) << 16 |
             int(uint8_t(png[at + 2])) << 8 | int(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(bigEndian(16), size) << dir; // the IHDR chunk's width and height
    EXPECT_EQ(bigEndian(20), size) << dir;
    EXPECT_EQ(png[25], 6) << dir << ": RGBA, transparent around the globe";
  }
  // The largest one shows the Earth: a lit, coloured disc on a clear background.
  Image icon = loadPng(root + "/usr/share/icons/hicolor/256x256/apps/globeview.png");
  EXPECT_EQ(brightness(icon.at(0, 0)), 0);
  Rgb centre = meanColor(icon, 96, 96, 160, 160);
  EXPECT_GT(brightness(centre), 60);
}

TEST_F(PackageTest, DesktopEntryResolvesToFilesOfThePackage) {
  std::map<std::string, std::string> entry;
  std::istringstream lines(read(root + "/usr/share/applications/globeview.desktop"));
  std::string line;
  while (std::getline(lines, line)) {
    size_t equals = line.find('=');
    if (equals != std::string::npos) {
      entry[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  std::string program = entry["Exec"].substr(0, entry["Exec"].find(' '));
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.find('/'), std::string::npos) << "found on PATH, in /usr/bin";
  EXPECT_EQ(access((root + "/usr/bin/" + program).c_str(), X_OK), 0) << program;
  EXPECT_EQ(entry["Path"], "/usr/share/globeview");
  EXPECT_TRUE(fs::exists(root + entry["Path"] + "/vantor.dat"));
  EXPECT_EQ(entry["Icon"], "globeview");
  EXPECT_TRUE(fs::exists(root + "/usr/share/icons/hicolor/48x48/apps/" + entry["Icon"] + ".png"));
}

TEST_F(PackageTest, AptCanInstallItHere) {
  std::string report;
  EXPECT_EQ(runCommand({"apt-get", "install", "--simulate", "-q", packageFile}, &report), 0)
      << report;
  EXPECT_NE(report.find("Inst globeview"), std::string::npos) << report;
}

TEST_F(PackageTest, UnpackedProgramsRun) {
  std::string version;
  EXPECT_EQ(runCommand({root + "/usr/bin/globepack", "--version"}, &version), 0);
  EXPECT_EQ(version, "globepack " PROJECT_VERSION "\n");
  std::string listing;
  EXPECT_EQ(
      runCommand({root + "/usr/bin/globepack", "list", root + "/usr/share/globeview/vantor.dat"},
                 &listing),
      0)
      << listing;

  static std::string display = startPrivateXServer();
  ViewerRun run;
  ASSERT_TRUE(startViewer(run, root + "/usr/share/globeview", {}, root + "/usr/bin/globeview"))
      << run.process.output;
  Image day = grabSettled(run.window);
  savePng(day, artifactPath("package-earth.png"));
  EXPECT_EQ(run.process.output, "Loading, please wait...\nReady!\n");
  expectDefaultEarth(day);
}
