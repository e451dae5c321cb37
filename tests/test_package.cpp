// The Debian packages, made by CPack from this build as a user would make
// them: globeview (the programs) and globeview-data (the default Earth and
// the icons, for every architecture). lintian and the desktop and AppStream
// validators find nothing wrong, every file is where a Debian user expects it
// and in the right one of the two, the desktop entry points at files of the
// packages, apt can install the pair here, packaging again gives the same
// bytes, and the viewer and its launcher unpacked from them draw the Earth
// unpacked beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "default_earth.h"
#include "test_files.h"
#include "test_images.h"
#include "viewer_run.h"
#include "xserver.h"

#if !defined(PROJECT_BINARY_DIR) || !defined(PROJECT_SOURCE_DIR) || !defined(PROJECT_VERSION) ||   \
    !defined(CPACK_COMMAND)
#error "PROJECT_BINARY_DIR, PROJECT_SOURCE_DIR, PROJECT_VERSION and CPACK_COMMAND must be defined"
#endif
#ifndef WEB_PAGE_SHIPPED
#error "WEB_PAGE_SHIPPED must be defined: 1 when the build ships the web page (globeview-web)"
#endif

namespace fs = std::filesystem;

struct Packages {
  std::string program; // globeview_VERSION_ARCH.deb
  std::string data;    // globeview-data_VERSION_all.deb
  std::string web;     // globeview-web_VERSION_all.deb, when the build ships the page
  std::vector<std::string> all() const {
    std::vector<std::string> files = {program, data};
    if (!web.empty()) {
      files.push_back(web);
    }
    return files;
  }
};

// Packages this build into a fresh folder, as `cmake --build . --target package`
// does, under the umask given.
static Packages makePackages(const std::string &label, const char *umask = "022") {
  std::string dir = makeTempDir(label);
  std::string log;
  EXPECT_EQ(runCommand({"/bin/sh", "-c", "umask $0 && exec \"$@\"", umask, CPACK_COMMAND,
                        "--config", PROJECT_BINARY_DIR "/CPackConfig.cmake", "-B", dir},
                       &log),
            0)
      << log;
  std::string architecture;
  runCommand({"dpkg", "--print-architecture"}, &architecture);
  architecture = architecture.substr(0, architecture.find('\n'));
  Packages made = {dir + "/globeview_" PROJECT_VERSION "_" + architecture + ".deb",
                   dir + "/globeview-data_" PROJECT_VERSION "_all.deb",
                   WEB_PAGE_SHIPPED ? dir + "/globeview-web_" PROJECT_VERSION "_all.deb" : ""};
  for (const std::string &file : made.all()) {
    EXPECT_TRUE(fs::exists(file)) << "no " << file << "\n" << log;
  }
  return made;
}

class PackageTest : public testing::Test {
protected:
  static Packages packages;
  static std::string root; // both packages' contents, unpacked together

  static void SetUpTestSuite() {
    packages = makePackages("package");
    ASSERT_FALSE(testing::Test::HasFailure());
    root = makeTempDir("package-root");
    std::string log;
    for (const std::string &file : packages.all()) {
      ASSERT_EQ(runCommand({"dpkg-deb", "-x", file, root}, &log), 0) << log;
    }
  }

  static std::string read(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // The files a package holds, from its listing, without the leading "./".
  static std::vector<std::string> contents(const std::string &package) {
    std::string listing;
    EXPECT_EQ(runCommand({"dpkg-deb", "--contents", package}, &listing), 0) << listing;
    std::vector<std::string> paths;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
      std::string path = line.substr(line.rfind(' ') + 1);
      if (line[0] == '-' && path.rfind("./", 0) == 0) {
        paths.push_back(path.substr(2));
      }
    }
    EXPECT_FALSE(paths.empty()) << listing;
    return paths;
  }

  static std::string controlField(const std::string &package, const std::string &field) {
    std::string value;
    runCommand({"dpkg-deb", "--field", package, field}, &value);
    return value.substr(0, value.find('\n'));
  }
};
Packages PackageTest::packages;
std::string PackageTest::root;

// One X server for every test here: the harness keeps the first display it opens.
static void useXServer() {
  static std::string display = startPrivateXServer();
}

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
  std::vector<std::string> argv = {"lintian", "--pedantic", "--info"};
  for (const std::string &file : packages.all()) {
    argv.push_back(file);
  }
  int status = runCommand(argv, &report);
  EXPECT_EQ(linesTagged(report, {"E:", "W:"}), "") << report;
  EXPECT_EQ(status, 0) << report;
  // The data lives in its own architecture-independent package.
  EXPECT_EQ(report.find("arch-dep-package-has-big-usr-share"), std::string::npos) << report;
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
  // No web address until the project has one of its own.
  EXPECT_EQ(xml.find("http"), std::string::npos) << xml;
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
      {"usr/bin/globeview-earth", 0755},
      {"usr/bin/globepack", 0755},
      {"usr/share/man/man1/globeview.1.gz", 0644},
      {"usr/share/man/man1/globeview-earth.1.gz", 0644},
      {"usr/share/man/man1/globepack.1.gz", 0644},
      {"usr/share/bash-completion/completions/globepack", 0644},
      {"usr/share/globeview/vantor.dat", 0644},
      {"usr/share/applications/globeview.desktop", 0644},
      {"usr/share/metainfo/org.globeview.globeview.metainfo.xml", 0644},
      {"usr/share/mime/packages/globeview.xml", 0644},
      {"usr/share/doc/globeview/copyright", 0644},
      {"usr/share/doc/globeview/changelog.gz", 0644},
      {"usr/share/doc/globeview-data/copyright", 0644},
      {"usr/share/doc/globeview-data/changelog.gz", 0644},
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
  EXPECT_EQ(copyright.find("Source:"), std::string::npos) << "no web address the project lacks";
}

TEST_F(PackageTest, ArchitectureIndependentDataIsAPackageOfItsOwn) {
  EXPECT_EQ(controlField(packages.data, "Architecture"), "all");
  EXPECT_EQ(
      controlField(packages.program, "Depends").rfind("globeview-data (= " PROJECT_VERSION ")", 0),
      0u)
      << controlField(packages.program, "Depends");
  for (const std::string &file : {packages.program, packages.data}) {
    EXPECT_EQ(controlField(file, "Homepage"), "") << file;
    EXPECT_EQ(controlField(file, "Source"), "globeview") << file;
  }
  // The data package holds what is the same everywhere, and only that; the
  // program package none of it.
  for (const std::string &path : contents(packages.data)) {
    bool shared = path.rfind("usr/share/globeview/", 0) == 0 ||
                  path.rfind("usr/share/icons/", 0) == 0 ||
                  path.rfind("usr/share/doc/globeview-data/", 0) == 0;
    EXPECT_TRUE(shared) << path;
  }
  for (const std::string &path : contents(packages.program)) {
    EXPECT_EQ(path.rfind("usr/share/globeview/", 0), std::string::npos) << path;
    EXPECT_EQ(path.rfind("usr/share/icons/", 0), std::string::npos) << path;
  }
}

// Again under a umask that keeps everything private: the folders and files
// the install makes take Debian's modes all the same.
TEST_F(PackageTest, PackagingAgainGivesTheSameBytes) {
  Packages again = makePackages("package-again", "077");
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(read(again.program) == read(packages.program)) << again.program;
  EXPECT_TRUE(read(again.data) == read(packages.data)) << again.data;
  EXPECT_TRUE(read(again.web) == read(packages.web)) << again.web;
  // File times are the last commit's.
  std::string epoch;
  ASSERT_EQ(runCommand({"git", "-C", PROJECT_SOURCE_DIR, "log", "-1", "--format=%ct"}, &epoch), 0);
  for (const char *path : {"usr/bin/globeview", "usr/share/globeview/vantor.dat"}) {
    struct stat status;
    ASSERT_EQ(stat((root + "/" + path).c_str(), &status), 0) << path;
    EXPECT_EQ(status.st_mtime, std::stol(epoch)) << path;
  }
  // xz inside, as Debian compresses its own packages.
  for (const std::string &file : packages.all()) {
    std::string members;
    runCommand({"ar", "t", file}, &members);
    EXPECT_NE(members.find("data.tar.xz"), std::string::npos) << file << ": " << members;
  }
}

// Modes as Debian gives them: folders 0755, files 0644, the programs 0755.
TEST_F(PackageTest, ModesAreDebiansWhateverTheUmask) {
  for (const std::string &package : packages.all()) {
    std::string listing;
    ASSERT_EQ(runCommand({"dpkg-deb", "--contents", package}, &listing), 0) << listing;
    std::istringstream lines(listing);
    for (std::string mode, owner, size, day, time, path;
         lines >> mode >> owner >> size >> day >> time >> path;) {
      std::string expected = mode[0] == 'd'                     ? "drwxr-xr-x"
                             : path.rfind("./usr/bin/", 0) == 0 ? "-rwxr-xr-x"
                                                                : "-rw-r--r--";
      EXPECT_EQ(mode, expected) << package << ": " << path;
      EXPECT_EQ(owner, "root/root") << path;
    }
  }
}

TEST_F(PackageTest, ProgramsAreStrippedAsDebianStripsThem) {
  for (const char *program : {"globeview", "globepack"}) {
    std::string sections;
    ASSERT_EQ(runCommand({"readelf", "-SW", root + "/usr/bin/" + program}, &sections), 0);
    EXPECT_EQ(sections.find(" .comment "), std::string::npos) << program << "\n" << sections;
    EXPECT_EQ(sections.find(" .symtab "), std::string::npos) << program;
    EXPECT_EQ(sections.find(" .debug_info "), std::string::npos) << program;
    EXPECT_NE(sections.find(" .note.gnu.build-id "), std::string::npos) << program;
  }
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
  EXPECT_EQ(program, "globeview-earth");
  EXPECT_EQ(program.find('/'), std::string::npos) << "found on PATH, in /usr/bin";
  EXPECT_EQ(access((root + "/usr/bin/" + program).c_str(), X_OK), 0) << program;
  EXPECT_EQ(entry["Path"], "/usr/share/globeview");
  EXPECT_TRUE(fs::exists(root + entry["Path"] + "/vantor.dat"));
  EXPECT_EQ(entry["Exec"], "globeview-earth %f") << "a file manager hands it the file";
  EXPECT_EQ(entry["MimeType"], "application/x-globeview-data;");
  EXPECT_NE(read(root + "/usr/share/mime/packages/globeview.xml")
                .find("<mime-type type=\"application/x-globeview-data\">"),
            std::string::npos)
      << "the type is the package's own";
  EXPECT_EQ(entry["Icon"], "globeview");
  EXPECT_TRUE(fs::exists(root + "/usr/share/icons/hicolor/48x48/apps/" + entry["Icon"] + ".png"));
}

TEST_F(PackageTest, AptCanInstallThePairHere) {
  std::string report;
  EXPECT_EQ(runCommand({"apt-get", "install", "--simulate", "-q", packages.program, packages.data},
                       &report),
            0)
      << report;
  EXPECT_NE(report.find("Inst globeview "), std::string::npos) << report;
  EXPECT_NE(report.find("Inst globeview-data "), std::string::npos) << report;
  // The program alone cannot be installed: its Earth is a dependency.
  report.clear();
  EXPECT_NE(runCommand({"apt-get", "install", "--simulate", "-q", packages.program}, &report), 0)
      << report;
  EXPECT_NE(report.find("globeview-data"), std::string::npos) << report;
}

TEST_F(PackageTest, UnpackedProgramsRun) {
  std::string version;
  EXPECT_EQ(runCommand({root + "/usr/bin/globepack", "--version"}, &version), 0);
  EXPECT_EQ(version.rfind("globepack " PROJECT_VERSION " (GDAL ", 0), 0u) << version;
  std::string listing;
  EXPECT_EQ(
      runCommand({root + "/usr/bin/globepack", "list", root + "/usr/share/globeview/vantor.dat"},
                 &listing),
      0)
      << listing;

  useXServer();
  ViewerRun run;
  ASSERT_TRUE(startViewer(run, root + "/usr/share/globeview", {}, root + "/usr/bin/globeview"))
      << run.process.output;
  Image day = grabSettled(run.window);
  savePng(day, artifactPath("package-earth.png"));
  EXPECT_EQ(run.process.output, "Loading, please wait...\nReady!\n");
  expectDefaultEarth(day);
}

// The launcher, from a terminal: in a folder with no vantor.dat (or only
// something of that name that is no data file) it starts the viewer on the
// packaged Earth, in one with its own (a file, or a link to one) it shows
// that one; either way the arguments reach the viewer as given and the
// window is "globeview".
TEST_F(PackageTest, LauncherStartsTheViewerOnThePackagedEarth) {
  useXServer();
  enum Setting { NOTHING, EMPTY_FILE, LINK_TO_EMPTY_FILE, FOLDER, BROKEN_LINK };
  struct Case {
    const char *label;
    Setting vantor; // what the working folder has by the name vantor.dat
    std::vector<std::string> args;
    const char *output;
  } cases[] = {
      {"empty folder",
       NOTHING,
       {"80"},
       "The globe model will use 80 slices.\nLoading, please wait...\nReady!\n"},
      {"a vantor.dat of its own", EMPTY_FILE, {}, "Loading, please wait...\n"},
      {"a link to a vantor.dat of its own", LINK_TO_EMPTY_FILE, {}, "Loading, please wait...\n"},
      {"a folder named vantor.dat", FOLDER, {}, "Loading, please wait...\nReady!\n"},
      {"a broken link named vantor.dat", BROKEN_LINK, {}, "Loading, please wait...\nReady!\n"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.label);
    std::string dir = makeTempDir("launcher");
    bool ownFile = test.vantor == EMPTY_FILE || test.vantor == LINK_TO_EMPTY_FILE;
    if (test.vantor == EMPTY_FILE) {
      std::ofstream(dir + "/vantor.dat").close();
    } else if (test.vantor == LINK_TO_EMPTY_FILE) {
      std::ofstream(dir + "/empty.dat").close();
      fs::create_symlink("empty.dat", dir + "/vantor.dat");
    } else if (test.vantor == FOLDER) {
      fs::create_directory(dir + "/vantor.dat");
    } else if (test.vantor == BROKEN_LINK) {
      fs::create_symlink("nowhere.dat", dir + "/vantor.dat");
    }
    std::vector<std::string> argv = {root + "/usr/bin/globeview-earth"};
    argv.insert(argv.end(), test.args.begin(), test.args.end());
    ChildProcess launcher;
    startProcess(launcher, argv, dir);
    ASSERT_TRUE(waitForOutput(launcher, "Ready!\n", 60000)) << launcher.output;
    Window window = findWindowByTitle("globeview", 10000);
    ASSERT_NE(window, 0u) << "no window titled \"globeview\"";
    noteWindowOwner(window, launcher.pid); // the launcher becomes the viewer
    moveWindowOnScreen(window);
    Image picture = grabSettled(window);
    EXPECT_EQ(launcher.output.rfind(test.output, 0), 0u) << launcher.output;
    if (ownFile) {
      Rgb sahara = meanColor(picture, 220, 100, 300, 140);
      EXPECT_LE(sahara.r, sahara.b + 20) << "the working folder's file, not the Earth";
    } else {
      savePng(picture, artifactPath("package-launcher-earth.png"));
      EXPECT_EQ(launcher.output, test.output);
      expectDefaultEarth(picture);
    }
    stopProcess(launcher);
  }
}

// A vantor.dat the user cannot read is named, and nothing is started (as user
// nobody, since root may read anything).
TEST_F(PackageTest, LauncherNamesAVantorDatItCannotRead) {
  std::string dir = makeTempDir("launcher-unreadable");
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  std::ofstream(dir + "/vantor.dat") << "mine";
  ASSERT_EQ(chmod((dir + "/vantor.dat").c_str(), 0), 0);
  std::vector<std::string> argv = asOrdinaryUser({root + "/usr/bin/globeview-earth"});
  std::string output, errors;
  int status = runCommand(argv, &output, dir, &errors);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(output, "");
  EXPECT_EQ(errors, "globeview-earth: vantor.dat in this folder cannot be read (start from "
                    "another folder for the default Earth)\n");
}

// A data file of the test's own: a red base and nothing over it, so that it
// cannot be taken for the Earth.
static void writeRedPlanet(const std::string &path) {
  writeFile(path, joinImages({solidTrueColor(256, 128, 40, 40, 200), solidGrey(256, 128, 0),
                              solidGrey(256, 128, 0), solidGrey(64, 8, 0)}));
}

static void expectRedPlanet(const Image &picture) {
  Rgb centre = meanColor(picture, 200, 200, 280, 280);
  EXPECT_GT(centre.r, 100) << "the red planet";
  EXPECT_LT(centre.b, centre.r / 2) << "the red planet, not the Earth";
}

// The private folders the launcher has made under tmp, and what each holds.
static std::vector<std::string> privateFolders(const std::string &tmp) {
  std::vector<std::string> found;
  for (const std::string &name : filesIn(tmp)) {
    std::string listing = name + ":";
    for (const std::string &inside : filesIn(tmp + "/" + name)) {
      listing += " " + inside;
      if (fs::is_symlink(tmp + "/" + name + "/" + inside)) {
        listing += " -> " + fs::read_symlink(tmp + "/" + name + "/" + inside).string();
      }
    }
    found.push_back(listing);
  }
  return found;
}

// A data file named on the command line, from a folder with a vantor.dat of
// its own: the viewer shows the file named, with the other arguments as
// given, through a link named vantor.dat in a private folder that is gone
// once the window is closed.
TEST_F(PackageTest, LauncherShowsADataFileGivenByName) {
  useXServer();
  std::string dir = makeTempDir("launcher-file");
  std::string planets = dir + "/my planets";
  fs::create_directory(planets);
  writeRedPlanet(planets + "/mars's.dat");
  std::ofstream(dir + "/vantor.dat").close(); // not shown: the file named wins
  std::string tmp = makeTempDir("launcher-tmp");
  ChildProcess launcher;
  startProcess(launcher, {root + "/usr/bin/globeview-earth", "my planets/mars's.dat", "80"}, dir,
               {"TMPDIR=" + tmp});
  ASSERT_TRUE(waitForOutput(launcher, "Ready!\n", 60000)) << launcher.output;
  EXPECT_EQ(launcher.output,
            "The globe model will use 80 slices.\nLoading, please wait...\nReady!\n");
  EXPECT_EQ(privateFolders(tmp).size(), 1u);
  for (const std::string &folder : privateFolders(tmp)) {
    EXPECT_NE(folder.find(": vantor.dat -> " + planets + "/mars's.dat"), std::string::npos)
        << folder;
    EXPECT_EQ(folder.rfind("globeview-earth.", 0), 0u) << folder;
  }
  Window window = findWindowByTitle("globeview", 10000);
  ASSERT_NE(window, 0u) << "no window titled \"globeview\"";
  noteWindowOwner(window, launcher.pid); // the launcher becomes the viewer
  moveWindowOnScreen(window);
  Image picture = grabSettled(window);
  savePng(picture, artifactPath("package-launcher-file.png"));
  expectRedPlanet(picture);
  closeWindow(window);
  int status = waitForExit(launcher, 10000);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(privateFolders(tmp), std::vector<std::string>{}) << "removed when the viewer ends";

  // Ended by a signal to the launcher (a session ending), it still tidies up.
  ChildProcess signalled;
  startProcess(signalled, {root + "/usr/bin/globeview-earth", planets + "/mars's.dat"}, dir,
               {"TMPDIR=" + tmp});
  ASSERT_TRUE(waitForOutput(signalled, "Ready!\n", 60000)) << signalled.output;
  EXPECT_EQ(privateFolders(tmp).size(), 1u);
  kill(signalled.pid, SIGTERM);
  EXPECT_NE(waitForExit(signalled, 10000), -1) << "the launcher ends with its viewer";
  EXPECT_EQ(privateFolders(tmp), std::vector<std::string>{});
}

// A file that cannot be shown is named in one line, nothing starts and
// nothing is left behind (as user nobody, since root may read anything).
TEST_F(PackageTest, LauncherNamesADataFileItCannotShow) {
  std::string dir = makeTempDir("launcher-refused");
  std::string tmp = makeTempDir("launcher-refused-tmp");
  for (const std::string &path : {dir, tmp}) {
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
  }
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  std::ofstream(dir + "/secret.dat") << "mine";
  ASSERT_EQ(chmod((dir + "/secret.dat").c_str(), 0), 0);
  fs::create_directory(dir + "/planets");
  ASSERT_EQ(mkfifo((dir + "/pipe.dat").c_str(), 0666), 0);
  writeRedPlanet(dir + "/mars.dat");
  struct Case {
    std::vector<std::string> args;
    const char *error;
  } cases[] = {
      {{"mars.dat.gz"}, "globeview-earth: mars.dat.gz: no such file\n"},
      {{"secret.dat"}, "globeview-earth: secret.dat: cannot be read\n"},
      {{"planets"}, "globeview-earth: planets: a folder, not a data file\n"},
      {{"pipe.dat"}, "globeview-earth: pipe.dat: not a regular file, so no data file\n"},
      {{"new\nline.dat"}, "globeview-earth: $'new\\nline.dat': no such file\n"},
      {{""}, "globeview-earth: '': no such file\n"},
      {{"mars.dat", "80", "venus.dat"},
       "globeview-earth: one data file at a time (mars.dat and venus.dat were given)\n"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.error);
    std::vector<std::string> argv = {root + "/usr/bin/globeview-earth"};
    argv.insert(argv.end(), test.args.begin(), test.args.end());
    std::string output, errors;
    int status = runCommand(asOrdinaryUser(argv), &output, dir, &errors, {"TMPDIR=" + tmp});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(output, "");
    EXPECT_EQ(errors, test.error);
    EXPECT_EQ(filesIn(tmp), std::vector<std::string>{});
  }
}

// As a file manager opens a file: the package's type database (by name and
// by content) and its desktop entry, through gio, show the file in the
// viewer. The entry's Path names the installed data folder, which is the
// unpacked one's here; the databases are made as the packages' triggers
// make them.
TEST_F(PackageTest, FileManagerOpensADataFileInTheViewer) {
  useXServer();
  std::string share = makeTempDir("xdg-share");
  fs::create_directories(share + "/mime/packages");
  fs::create_directories(share + "/applications");
  fs::copy_file(root + "/usr/share/mime/packages/globeview.xml",
                share + "/mime/packages/globeview.xml");
  fs::copy_file("/usr/share/mime/packages/freedesktop.org.xml",
                share + "/mime/packages/freedesktop.org.xml");
  std::string log;
  ASSERT_EQ(runCommand({"update-mime-database", share + "/mime"}, &log), 0) << log;
  std::string entry = read(root + "/usr/share/applications/globeview.desktop");
  size_t path = entry.find("Path=/usr/share/globeview\n");
  ASSERT_NE(path, std::string::npos) << entry;
  entry.replace(path, std::string("Path=/usr/share/globeview").size(),
                "Path=" + root + "/usr/share/globeview");
  std::ofstream(share + "/applications/globeview.desktop") << entry;
  // What the triggers of shared-mime-info and desktop-file-utils do on install.
  ASSERT_EQ(runCommand({"update-desktop-database", share + "/applications"}, &log), 0) << log;
  std::string home = makeTempDir("xdg-home");
  std::vector<std::string> environment = {"XDG_DATA_DIRS=" + share,
                                          "XDG_DATA_HOME=" + home + "/data",
                                          "XDG_CONFIG_HOME=" + home + "/c",
                                          "XDG_CONFIG_DIRS=" + home + "/c",
                                          "HOME=" + home,
                                          "PATH=" + root + "/usr/bin:/usr/bin:/bin",
                                          "TMPDIR=" + home,
                                          "GIO_USE_VFS=local"};

  // Types: by name whatever the content, by content whatever the name; a
  // picture that is no base map stays a picture.
  std::string files = makeTempDir("typed-files");
  writeRedPlanet(files + "/mars.dat");
  writeRedPlanet(files + "/planet");
  std::ofstream(files + "/vantor.dat") << "anything";
  writeFile(files + "/square.tga", joinImages({solidTrueColor(64, 64, 1, 2, 3)}));
  writeFile(files + "/photo.tga", joinImages({solidTrueColor(300, 150, 1, 2, 3)}));
  struct Typed {
    const char *name, *type;
  } typed[] = {{"mars.dat", "application/x-globeview-data"},
               {"planet", "application/x-globeview-data"},
               {"vantor.dat", "application/x-globeview-data"},
               {"square.tga", "image/x-tga"},
               {"photo.tga", "image/x-tga"}};
  for (const Typed &file : typed) {
    std::string info;
    EXPECT_EQ(runCommand({"gio", "info", "-a", "standard::content-type", files + "/" + file.name},
                         &info, ".", nullptr, environment),
              0)
        << info;
    EXPECT_NE(info.find("standard::content-type: " + std::string(file.type) + "\n"),
              std::string::npos)
        << file.name << "\n"
        << info;
  }
  std::string handler;
  runCommand({"gio", "mime", "application/x-globeview-data"}, &handler, ".", nullptr, environment);
  EXPECT_NE(handler.find("globeview.desktop"), std::string::npos) << handler;

  ChildProcess opener;
  startProcess(opener, {"/usr/bin/gio", "open", files + "/mars.dat"}, home, environment);
  ASSERT_TRUE(waitForOutput(opener, "Ready!\n", 60000)) << opener.output;
  EXPECT_EQ(opener.output, "Loading, please wait...\nReady!\n");
  Window window = findWindowByTitle("globeview", 10000);
  ASSERT_NE(window, 0u) << "no window titled \"globeview\"\n" << opener.output;
  moveWindowOnScreen(window);
  Image picture = grabSettled(window);
  savePng(picture, artifactPath("package-file-manager-opens.png"));
  expectRedPlanet(picture);
  auto launcherFolders = [&] {
    std::vector<std::string> found;
    for (const std::string &name : filesIn(home)) {
      if (name.rfind("globeview-earth.", 0) == 0) {
        found.push_back(name);
      }
    }
    return found;
  };
  EXPECT_EQ(launcherFolders().size(), 1u) << "the file is shown from a private folder";
  closeWindow(window);
  for (int waited = 0; waited < 10000 && !launcherFolders().empty(); waited += 100) {
    usleep(100000);
  }
  EXPECT_EQ(launcherFolders(), std::vector<std::string>{}) << "removed when the viewer ends";
}

static std::string folderOf(const std::string &path) {
  return fs::path(path).parent_path().string();
}

// The web page as a package of its own, the same on every architecture, and
// what the programs' package suggests; globepack web --site, from the
// unpacked packages, copies exactly its files beside the compact form.
TEST_F(PackageTest, WebPageIsAPackageOfItsOwnThatGlobepackPublishes) {
  if (!WEB_PAGE_SHIPPED) {
    GTEST_SKIP() << "this build ships no web page (GLOBEVIEW_WEB_SITE is empty)";
  }
  EXPECT_EQ(controlField(packages.web, "Architecture"), "all");
  EXPECT_EQ(controlField(packages.program, "Suggests"), "globeview-web");
  std::vector<std::string> page;
  for (const std::string &path : contents(packages.web)) {
    bool own = path.rfind("usr/share/globeview/web/", 0) == 0 ||
               path.rfind("usr/share/doc/globeview-web/", 0) == 0;
    EXPECT_TRUE(own) << path;
    if (path.rfind("usr/share/globeview/web/", 0) == 0) {
      page.push_back(path.substr(path.rfind('/') + 1));
    }
  }
  for (const char *file : {"index.html", "page.js", "globeview.js", "globeview.wasm"}) {
    EXPECT_NE(std::find(page.begin(), page.end(), file), page.end()) << file;
  }
  for (const char *file : {"vantor.dat", "vantor.web"}) {
    EXPECT_EQ(std::find(page.begin(), page.end(), file), page.end()) << "no data: " << file;
  }

  std::string site = makeTempDir("site") + "/published";
  std::string output;
  ASSERT_EQ(runCommand({root + "/usr/bin/globepack", "web",
                        root + "/usr/share/globeview/vantor.dat", "--site", site},
                       &output),
            0)
      << output;
  std::vector<std::string> expected = page;
  expected.push_back("vantor.web");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesIn(site), expected);
  for (const std::string &file : page) {
    EXPECT_TRUE(read(site + "/" + file) == read(root + "/usr/share/globeview/web/" + file)) << file;
  }
  std::string compact = makeTempDir("site-form") + "/vantor.web";
  ASSERT_EQ(runCommand({root + "/usr/bin/globepack", "web",
                        root + "/usr/share/globeview/vantor.dat", "-o", compact},
                       &output),
            0)
      << output;
  EXPECT_TRUE(read(site + "/vantor.web") == read(compact)) << "the compact form, as -o writes it";

  // Written again, with the data file this time, it replaces the earlier
  // site whole; a folder holding anything else, or a file, is refused and
  // left as it was; nothing is left beside them.
  std::string data = root + "/usr/share/globeview/vantor.dat";
  ASSERT_EQ(runCommand({root + "/usr/bin/globepack", "web", data, "--site", site, "--with-data"},
                       &output),
            0)
      << output;
  EXPECT_TRUE(read(site + "/vantor.dat") == read(data));
  ASSERT_EQ(runCommand({root + "/usr/bin/globepack", "web", data, "--site", site}, &output), 0)
      << output;
  EXPECT_EQ(filesIn(site), expected) << "the data file of the earlier site is gone";
  std::string mine = folderOf(site) + "/mine";
  fs::create_directory(mine);
  std::ofstream(mine + "/notes.txt") << "keep";
  std::ofstream(folderOf(site) + "/a file") << "keep";
  struct Refused {
    std::string folder, error;
  } refused[] = {
      {mine,
       "globepack: " + mine + ": holds files that are not a site's; name a new or empty folder\n"},
      {folderOf(site) + "/a file", "globepack: " + folderOf(site) +
                                       "/a file: exists and is not a folder; --site names a folder "
                                       "to write\n"},
  };
  for (const Refused &test : refused) {
    std::string errors;
    EXPECT_EQ(runCommand({root + "/usr/bin/globepack", "web", data, "--site", test.folder}, &output,
                         ".", &errors),
              256)
        << errors;
    EXPECT_EQ(errors, test.error) << "refused before any stage of the work ended";
  }
  EXPECT_EQ(filesIn(mine), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(read(folderOf(site) + "/a file"), "keep");
  EXPECT_EQ(filesIn(folderOf(site)), (std::vector<std::string>{"a file", "mine", "published"}));
}
