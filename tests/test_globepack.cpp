// globepack on the command line: what it writes, what it lists, and how it
// refuses bad input without leaving or touching an output file.
#include <gtest/gtest.h>

#include "case_names.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process.h"
#include "source_images.h"
#include "test_files.h"
#include "test_images.h"

namespace fs = std::filesystem;

// A folder with a few good source images in it.
struct Sources {
  // Members are initialised in the order they are declared, so dir must stay first: the paths
  // below are built from it. Moving it after them would read a string that does not exist yet.
  std::string dir = makeTempDir("sources");
  std::string map = dir + "/map.png", grid = dir + "/grid.png", strip = dir + "/strip.png";
  std::string alpha = dir + "/alpha.png", svg = dir + "/map.svg";
  // Writes the five pictures into dir. The file names are already set by the member initialisers
  // when this body runs, and the pictures must exist on disk before a case hands their paths to
  // globepack.
  Sources() {
    std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='128' height='64'>"
                          "<rect width='128' height='64' fill='#3060c0'/></svg>\n";
    savePng(markedSourceMap(128), map);
    savePng(gridSourceMap(128, 30, 2), grid);
    savePng(markedSourceStrip(64, 8), strip);
    std::vector<uint8_t> rgba;
    // Alpha steps through 0 to 255, so the 2048 pixels run through that range eight times, four
    // rows of 64 to a run. The picture thus holds clear, half-clear and solid pixels, while its
    // colour stays the same throughout.
    for (int i = 0; i < 64 * 32; i++) {
      rgba.insert(rgba.end(), {10, 20, 30, uint8_t(i % 256)});
    }
    savePngWithAlpha(64, 32, rgba, alpha);
  }
};

// Shares one set of images among the test tables and the tests. The local static is built on the
// first call and kept, so later callers get the same paths. Treat the files as read-only: a test
// that wants to put one at risk copies it first, as AnInputIsNeverTheOutput does.
static const Sources &sources() {
  static Sources made;
  return made;
}

TEST(GlobepackHelp, PrintsUsageWithAnExample) {
  // --help wherever an option may stand, but not where it is an option's value.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"},
                                        {"build", "--help"},
                                        {"build", "-o", "x", "--help"},
                                        {"render", "--help"}}) {
    std::string output;
    EXPECT_EQ(runGlobepack(args, &output), 0);
    // A lone --help must show the usage of build, so that name is expected when there is a single
    // argument. With more, the first word is the command: {"render", "--help"} must show "usage:
    // globepack render".
    EXPECT_NE(output.find("usage: globepack " + (args.size() > 1 ? args[0] : "build")),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("example:"), std::string::npos);
  }
  std::string help;
  runGlobepack({"build", "--help"}, &help);
  for (const char *option : {"--night", "--sun-at", "--overlay-one-levels", "--overlay-two-levels",
                             "--grid", "--caption"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  std::string version;
  EXPECT_EQ(runGlobepack({"--version"}, &version), 0);
  // regex_match has to cover the whole text, so any further line, or a missing newline at the end,
  // fails the check.
  EXPECT_TRUE(std::regex_match(
      version, std::regex("globepack [0-9]+\\.[0-9]+\\.[0-9]+ \\(GDAL [0-9.]+, PROJ [0-9.]+\\)\n")))
      << version;
  std::string errors;
  // With no arguments at all the usage goes to standard error with status 1, where asking for
  // --help prints it on standard output with status 0.
  EXPECT_EQ(runGlobepack({}, nullptr, &errors), 1);
  EXPECT_NE(errors.find("usage:"), std::string::npos);
}

// ---- Each kind of base, and what list says of the file ----

struct KindCase {
  const char *name;
  std::vector<std::string> options;
  // Looked for anywhere in the listing, so it may stop early: most cases leave out the byte
  // counts. A case about an overlay or the strip gives the line of slot 2 or 3 here instead.
  std::string baseLine; // list's line for slot 0
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. It makes a
// failure show the case's name, where the default for such a struct is a dump of its bytes.
static void PrintTo(const KindCase &c, std::ostream *os) {
  *os << c.name;
}

class BuildKind : public testing::TestWithParam<KindCase> {};

// Builds a file with the case's options, then has list read it back, so the two commands check
// each other: build must be silent and list must find the expected line and pass all four slots.
TEST_P(BuildKind, WritesAFileTheViewerLoadsCleanly) {
  const KindCase &c = GetParam();
  std::string out = makeTempDir("build") + "/vantor.dat";
  std::vector<std::string> args = {"build", "-o", out};
  args.insert(args.end(), c.options.begin(), c.options.end());
  std::string output, errors;
  ASSERT_EQ(runGlobepack(args, &output, &errors), 0) << errors;
  // Joining the two streams checks both at once: nothing on standard output, and nothing on
  // standard error beyond the stage lines that the helper removes. A warning from build therefore
  // fails the case even though the status is 0.
  EXPECT_EQ(output + withoutStageLines(errors), "");
  std::string listing;
  EXPECT_EQ(runGlobepack({"list", out}, &listing, &errors), 0) << listing << errors;
  EXPECT_NE(listing.find(c.baseLine), std::string::npos) << listing;
  EXPECT_NE(listing.find("the viewer loads all four images cleanly"), std::string::npos);
  // This holds only if the umask of the test run leaves others the read bit: 022 gives mode 0644
  // and passes, 077 would give 0600 and fail.
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::others_read, fs::perms::others_read);
}

// The byte counts add an 18-byte header to the pixels. True colour: 18 + 128 x 64 x 3 = 24594.
// Colour-mapped: 18 + 256 x 3 for the map + 128 x 64 = 8978. A strip is a sixteenth as high as it
// is wide: 64 x 4, or 1024 x 64 for the caption. The finest grid, 0.17578125 degrees, is 90 / 512:
// it puts 2048 lines round the globe, one for every 2 pixels of a 4096-wide texture.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BuildKind,
    testing::Values(
        KindCase{"24-bit by default",
                 {"--base", sources().map},
                 "slot 0 base: true colour, 128 x 64, 24 bits; 24594 bytes from byte 0"},
        KindCase{"a vector picture is stored 24-bit",
                 {"--base", sources().svg},
                 "slot 0 base: true colour, 128 x 64, 24 bits"},
        KindCase{
            "day and night at a moment",
            {"--base", sources().map, "--night", sources().map, "--sun-at", "2026-12-21T12:00:00Z"},
            "slot 0 base: true colour, 128 x 64, 24 bits"},
        KindCase{"night side of the day map alone, now",
                 {"--base", sources().map, "--sun-at", "now"},
                 "slot 0 base: true colour, 128 x 64, 24 bits"},
        KindCase{"levelled overlays",
                 {"--base", sources().map, "--overlay-one", sources().grid, "--overlay-one-levels",
                  "auto", "--overlay-two", sources().grid, "--overlay-two-levels", "1.5"},
                 "slot 0 base: true colour, 128 x 64, 24 bits"},
        KindCase{"a grid of 7.5 degrees",
                 {"--base", sources().map, "--grid", "7.5"},
                 "slot 0 base: true colour, 128 x 64, 24 bits"},
        KindCase{"a caption with markup characters, taken literally",
                 {"--base", sources().map, "--caption", "AT&T Earth <b>a < b</b>"},
                 "slot 0 base: true colour, 128 x 64, 24 bits"},
        // The viewer shows no alpha on the base: an image with alpha is flattened.
        KindCase{"24-bit when the source has alpha",
                 {"--base", sources().alpha},
                 "slot 0 base: true colour, 64 x 32, 24 bits"},
        KindCase{"32-bit when asked",
                 {"--base", sources().map, "--base-format", "rgba"},
                 "slot 0 base: true colour, 128 x 64, 32 bits"},
        KindCase{"24-bit asked for a source with alpha",
                 {"--base", sources().alpha, "--base-format", "rgb"},
                 "slot 0 base: true colour, 64 x 32, 24 bits"},
        KindCase{"colour-mapped when asked",
                 {"--base", sources().map, "--base-format", "indexed"},
                 "slot 0 base: colour-mapped, 128 x 64, 8 bits; 8978 bytes from byte 0"},
        KindCase{"width limited to a power of two",
                 {"--base", sources().map, "--max-width", "64"},
                 "slot 0 base: true colour, 64 x 32, 24 bits"},
        KindCase{"every slot filled",
                 {"--base", sources().map, "--overlay-one", sources().map, "--overlay-two",
                  sources().grid, "--strip", sources().strip},
                 "slot 3 strip: greyscale, 64 x 4, 8 bits"},
        KindCase{"the finest grid the texture shows",
                 {"--base", sources().map, "--grid", "0.17578125"},
                 "slot 2 overlay two: greyscale, 4096 x 2048, 8 bits"},
        KindCase{"the sun at the first moment its place holds",
                 {"--base", sources().map, "--sun-at", "1000-01-01T00:00Z"},
                 "slot 0 base: true colour, 128 x 64, 24 bits"},
        KindCase{"the sun at the last moment its place holds",
                 {"--base", sources().map, "--sun-at", "3000-12-31T23:59:59Z"},
                 "slot 0 base: true colour, 128 x 64, 24 bits"},
        KindCase{"grid and caption",
                 {"--base", sources().map, "--grid", "30", "--caption", "Hello"},
                 "slot 3 strip: greyscale, 1024 x 64, 8 bits"}),
    NameOfCase());

// ---- Bad input: one line, exit 1, and the output as it was ----

struct BadInputCase {
  const char *name;
  // A function and not a fixed list, since the folder is made anew for each run. It may also write
  // the case's input files into that folder before it returns the arguments.
  std::function<std::vector<std::string>(const std::string &dir)> args; // dir holds the output
  // Matched after the "globepack: " prefix and before the final newline, which the test adds
  // itself. Brackets and dots meant literally have to be escaped.
  std::string expectedLine; // a regular expression for the whole line on standard error
};

static void PrintTo(const BadInputCase &c, std::ostream *os) {
  *os << c.name;
}

class BadInput : public testing::TestWithParam<BadInputCase> {};

// Writes the bytes and hands the path back, so that a case can create its input in the middle of
// an argument list. The stream is a temporary and closes at the end of its statement, so the bytes
// are out before the path is used.
static std::string writeBytes(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Runs each case twice, once with no output file and once over an earlier one. Both times the
// command must fail with status 1, say one line, and leave the folder's list of files unchanged.
TEST_P(BadInput, SaysWhyInOneLineAndLeavesTheOutputAlone) {
  const BadInputCase &c = GetParam();
  for (bool outputExists : {false, true}) {
    std::string dir = makeTempDir("bad-input");
    if (outputExists) {
      writeBytes(dir + "/out.dat", "an earlier file");
    }
    // The arguments come first because making them may create input files in dir. A list of files
    // taken before that would lack them, and the comparison after the run would fail.
    std::vector<std::string> args = c.args(dir);
    std::vector<std::string> before = filesIn(dir);
    std::string output, errors;
    EXPECT_EQ(runGlobepack(args, &output, &errors), 1);
    EXPECT_EQ(output, "");
    // Because the whole of the remaining text must match, a second line of complaint fails the
    // case as much as a wrong one does.
    EXPECT_TRUE(std::regex_match(withoutStageLines(errors),
                                 std::regex("globepack: " + c.expectedLine + "\n")))
        << errors;
    EXPECT_EQ(filesIn(dir), before) << "no output and no temporary file left behind";
    // The list of names cannot tell whether an existing file was rewritten, so its content is
    // compared as well.
    if (outputExists) {
      EXPECT_EQ(readText(dir + "/out.dat"), "an earlier file");
    }
  }
}

// Puts the usual start of a build command, with its output at dir/out.dat, before the case's own
// options. That name is the one BadInput fills with an earlier file, so cases that use this helper
// really do test overwriting.
static std::vector<std::string> buildWith(const std::string &dir, std::vector<std::string> extra) {
  std::vector<std::string> args = {"build", "-o", dir + "/out.dat"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// `globepack web` of a data file of these images, into dir/out.dat.
static std::vector<std::string> webOf(const std::string &dir,
                                      const std::vector<StoredImage> &images,
                                      std::vector<std::string> extra) {
  Bytes bytes = joinImages(images);
  // The string is built from a pair of iterators, so zero bytes in the images are kept. The input
  // is named in.vantor to keep it apart from out.dat, which the test watches.
  std::string data = writeBytes(dir + "/in.vantor", std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> args = {"web", data, "-o", dir + "/out.dat"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// One picture for each slot in file order: true-colour base, two grey overlays, grey strip. Cases
// that need a faulty file start from this list and spoil it.
static std::vector<StoredImage> goodImages() {
  return {solidTrueColor(8, 4, 10, 20, 30), solidGrey(8, 4, 200), solidGrey(8, 4, 90),
          solidGrey(16, 4, 255)};
}

// Saves a whole JPEG, then writes its first third as cut.jpg. The start of the file is intact, so
// the fault shows only once decoding runs out of data. Both files land in dir, which is why this
// has to run before the test lists the folder.
static std::string truncatedJpeg(const std::string &dir) {
  saveJpeg(markedSourceMap(512), dir + "/whole.jpg");
  std::string whole = readText(dir + "/whole.jpg");
  // More than 3000 bytes leaves at least 1000 after the cut, enough for the result to be a picture
  // that breaks off and not just a few stray bytes.
  EXPECT_GT(whole.size(), 3000u) << "a JPEG to cut";
  return writeBytes(dir + "/cut.jpg", whole.substr(0, whole.size() / 3));
}

// Messages worded by globepack are spelled out in full or nearly so. Where the reason may come
// from an image library, the pattern asks for the file's name and some text after it. Text sizes
// are matched as digits because they depend on the installed fonts.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    testing::Values(
        BadInputCase{"missing image",
                     [](const std::string &d) {
                       return buildWith(d, {"--base", d + "/nothing-here.png"});
                     },
                     ".*/nothing-here\\.png: .+"},
        BadInputCase{"not an image",
                     [](const std::string &d) {
                       return buildWith(d, {"--base", writeBytes(d + "/text.png", "hello")});
                     },
                     ".*/text\\.png: .+"},
        BadInputCase{"empty image file",
                     [](const std::string &d) {
                       return buildWith(d, {"--base", writeBytes(d + "/empty.jpg", "")});
                     },
                     ".*/empty\\.jpg: .+"},
        BadInputCase{"truncated JPEG",
                     [](const std::string &d) {
                       return buildWith(d, {"--base", truncatedJpeg(d)});
                     },
                     ".*/cut\\.jpg: .+"},
        BadInputCase{"corrupt overlay after a good base",
                     [](const std::string &d) {
                       // The base is good, so the run gets past it before the overlay fails, and
                       // still no output may appear. The two bytes are the JPEG start marker; the
                       // letter g is no hexadecimal digit, so it ends the second escape and begins
                       // the plain text.
                       return buildWith(d, {"--base", sources().map, "--overlay-one",
                                            writeBytes(d + "/bad.jpg", "\xff\xd8garbage")});
                     },
                     ".*/bad\\.jpg: .+"},
        BadInputCase{"a directory as the image",
                     [](const std::string &d) {
                       return buildWith(d, {"--base", "/tmp"});
                     },
                     "/tmp: .+"},
        BadInputCase{"size 0",
                     [](const std::string &d) {
                       // 0 is outside the range, and the range is what gets reported. The next
                       // case, 1000, lies inside the range and so reaches the power-of-two check.
                       return buildWith(d, {"--base", sources().map, "--max-width", "0"});
                     },
                     "--max-width 0: the value must be from 16 to 16384"},
        BadInputCase{"size not a power of two",
                     [](const std::string &d) {
                       return buildWith(d, {"--base", sources().map, "--max-width", "1000"});
                     },
                     "--max-width 1000: must be a power of two"},
        BadInputCase{"size not a number",
                     [](const std::string &d) {
                       // The number must take up the whole value: reading the leading 4 and
                       // ignoring the k would give a different error, that 4 is below 16.
                       return buildWith(d, {"--base", sources().map, "--max-width", "4k"});
                     },
                     "--max-width 4k: not a whole number"},
        BadInputCase{"unknown option",
                     [](const std::string &d) {
                       return buildWith(d, {"--base", sources().map, "--frobnicate", "3"});
                     },
                     "--frobnicate: unknown option \\(globepack build --help lists them\\)"},
        BadInputCase{"option without its value",
                     [](const std::string &d) { return buildWith(d, {"--base"}); },
                     "--base: needs a value"},
        BadInputCase{
            "caption that does not fit",
            [](const std::string &d) {
              return buildWith(d, {"--base", sources().map, "--caption", std::string(200, 'W')});
            },
            "--caption: the text is [0-9]+ pixels wide and the strip holds [0-9]+"},
        BadInputCase{"grid that does not divide 90",
                     [](const std::string &d) {
                       // 90 / 7 is not a whole number, so lines spaced from the equator would miss
                       // the pole.
                       return buildWith(d, {"--base", sources().map, "--grid", "7"});
                     },
                     "--grid 7: the spacing must be a number of degrees dividing 90 .*"},
        BadInputCase{"strip and caption both",
                     [](const std::string &d) {
                       return buildWith(d, {"--base", sources().map, "--strip", sources().strip,
                                            "--caption", "x"});
                     },
                     "--caption: the strip is either an image or a caption, not both"},
        BadInputCase{"no base", [](const std::string &d) { return buildWith(d, {}); },
                     "build: --base IMAGE is required"},
        BadInputCase{"no output",
                     [](const std::string &) {
                       return std::vector<std::string>{"build", "--base", sources().map};
                     },
                     "build: -o FILE is required"},
        BadInputCase{"output folder missing",
                     [](const std::string &d) {
                       // The missing folder is reported and not created: the list of files in dir
                       // must stay the same, so a new "no" folder would fail the case.
                       return std::vector<std::string>{"build", "-o", d + "/no/such/out.dat",
                                                       "--base", sources().map};
                     },
                     ".*/no/such/out\\.dat: the folder .*/no/such does not exist"},
        BadInputCase{"a device as the base",
                     [](const std::string &d) {
                       // /dev/zero never comes to an end, so it has to be refused by its file type
                       // before anything tries to read it whole.
                       return buildWith(d, {"--base", "/dev/zero"});
                     },
                     "/dev/zero: is not a regular file \\(a device or a pipe\\)"},
        BadInputCase{"a folder as the base",
                     [](const std::string &d) {
                       return buildWith(d, {"--base", d});
                     },
                     ".*: is a folder, not an image"},
        BadInputCase{"an option given twice",
                     [](const std::string &d) {
                       // The same value twice is still an error: what counts is the repeated
                       // option, not whether the two values disagree.
                       return buildWith(d, {"--base", sources().map, "--base", sources().map});
                     },
                     "--base: given twice"},
        BadInputCase{"an empty caption",
                     [](const std::string &d) {
                       return buildWith(d, {"--base", sources().map, "--caption", ""});
                     },
                     "--caption: the value is empty"},
        // Marks stacked on a letter make ink taller than the strip shows.
        BadInputCase{"a caption too tall",
                     [](const std::string &d) {
                       std::string stacked = "Z";
                       // Ten rounds of three combining marks stack thirty marks on one letter.
                       // They add height and next to no width, so the height check is the one that
                       // answers. The 4096 in the expected line is the default width, as no
                       // --max-width is given.
                       for (int i = 0; i < 10; i++) {
                         stacked += "\u0301\u0300\u0302";
                       }
                       return buildWith(d, {"--base", sources().map, "--caption", stacked});
                     },
                     "--caption: the text is [0-9]+ pixels high and the strip shows [0-9]+ below "
                     "the globe at --max-width 4096"},
        BadInputCase{
            "a caption too wide",
            [](const std::string &d) {
              return buildWith(d, {"--base", sources().map, "--caption", std::string(200, 'W')});
            },
            "--caption: the text is [0-9]+ pixels wide and the strip holds [0-9]+"},
        BadInputCase{"a caption on a strip too low for text",
                     [](const std::string &d) {
                       // The strip is a sixteenth of the width, so --max-width 16 leaves it 16 /
                       // 16 = 1 pixel high. 16 is the smallest width accepted, which means the
                       // option itself passes and the caption is what gets refused.
                       return buildWith(
                           d, {"--base", sources().map, "--max-width", "16", "--caption", "Hi"});
                     },
                     "--caption: the strip is 1 pixels high at --max-width 16, too low for text "
                     "\\(--max-width 256 or more\\)"},
        BadInputCase{"a caption that is not UTF-8",
                     [](const std::string &d) {
                       // In UTF-8 the byte 0xE9 opens a sequence of three bytes, and here the text
                       // ends right after it.
                       return buildWith(d, {"--base", sources().map, "--caption", "caf\xe9"});
                     },
                     "--caption: the text is not valid UTF-8"},
        BadInputCase{
            "a time that does not parse",
            [](const std::string &d) {
              // The text has the right shape but February has no 30th day, so the check must look
              // at the calendar and not only at the pattern.
              return buildWith(d, {"--base", sources().map, "--sun-at", "2026-02-30T12:00Z"});
            },
            "--sun-at 2026-02-30T12:00Z: not a time: give UTC as "
            "YYYY-MM-DDTHH:MM\\[:SS\\]Z, or now"},
        BadInputCase{"night without a time",
                     [](const std::string &d) {
                       return buildWith(d, {"--base", sources().map, "--night", sources().map});
                     },
                     "--night: needs --sun-at TIME: the night map shows where the sun is down"},
        BadInputCase{"a gain of 0",
                     [](const std::string &d) {
                       // A gain of 0 would turn the whole overlay black. The value is a valid
                       // number, so it has to be refused by its size.
                       return buildWith(d, {"--base", sources().map, "--overlay-one", sources().map,
                                            "--overlay-one-levels", "0"});
                     },
                     "--overlay-one-levels 0: the gain must be above 0 \\(or auto, or none\\)"},
        BadInputCase{
            "levels without their overlay",
            [](const std::string &d) {
              return buildWith(d, {"--base", sources().map, "--overlay-two-levels", "auto"});
            },
            "--overlay-two-levels: needs --overlay-two IMAGE"},
        BadInputCase{"a grid of 0 degrees",
                     [](const std::string &d) {
                       // Zero must be caught before it is used as a divisor, and it gets the same
                       // message as 7 does.
                       return buildWith(d, {"--base", sources().map, "--grid", "0"});
                     },
                     "--grid 0: the spacing must be a number of degrees dividing 90 .*"},
        BadInputCase{"the output is a folder",
                     [](const std::string &d) {
                       return std::vector<std::string>{"build", "-o", d, "--base", sources().map};
                     },
                     ".*: is a folder; -o names the data file to write"},
        BadInputCase{"web: a file the viewer does not load cleanly",
                     [](const std::string &d) {
                       // Without its last picture the file ends after slot 2, so the strip is the
                       // first slot that fails. web must refuse such a file and point to list for
                       // the details.
                       std::vector<StoredImage> three = goodImages();
                       three.pop_back();
                       return webOf(d, three, {});
                     },
                     ".*/in\\.vantor: slot 3 \\(strip\\): the viewer refuses it: .* "
                     "\\(globepack list says more\\)"},
        BadInputCase{"web: a quality out of range",
                     [](const std::string &d) {
                       return webOf(d, goodImages(), {"--quality", "0"});
                     },
                     "--quality 0: the value must be from 1 to 100"},
        BadInputCase{"web: an unknown option",
                     [](const std::string &d) { return webOf(d, goodImages(), {"--wobble"}); },
                     "--wobble: unknown option \\(globepack web --help lists them\\)"},
        BadInputCase{"web: no output named",
                     [](const std::string &d) {
                       // webOf is called for its side effect of writing in.vantor. Keeping args[0]
                       // and args[1], "web" and the data path, drops the -o that it adds.
                       std::vector<std::string> args = webOf(d, goodImages(), {});
                       return std::vector<std::string>{args[0], args[1]};
                     },
                     "web: -o OUT or --site DIR is required"},
        BadInputCase{"web: a site where no page is installed beside globepack",
                     [](const std::string &d) {
                       // Like the case above, this keeps the command and the data file and leaves
                       // out -o. It expects that no web page is installed beside the globepack
                       // under test; the site folder must not be created either, since it would
                       // show in the list of files.
                       std::vector<std::string> args = webOf(d, goodImages(), {});
                       return std::vector<std::string>{args[0], args[1], "--site", d + "/site"};
                     },
                     "--site: no web page installed beside globepack in .*/share/globeview/web "
                     "\\(install globeview-web\\)"},
        BadInputCase{"web: a site and a compact file at once",
                     [](const std::string &d) {
                       // webOf has already put -o in, so adding --site asks for both kinds of
                       // output in one run.
                       return webOf(d, goodImages(), {"--site", d + "/site"});
                     },
                     "--site: a site's compact form is its vantor.web"},
        BadInputCase{"web: the data file for a site, without one",
                     [](const std::string &d) { return webOf(d, goodImages(), {"--with-data"}); },
                     "--with-data: needs --site DIR"},
        BadInputCase{"unknown command",
                     [](const std::string &) { return std::vector<std::string>{"pack"}; },
                     "pack: unknown command \\(build, list, render or web\\)"}),
    NameOfCase());

// ---- list on files the viewer would misread ----

struct ListCase {
  const char *name;
  std::vector<StoredImage> images;
  // Raw bytes, not a picture, so a case can end the file in the middle of a header.
  Bytes extra;         // appended after the images
  // Covers the text after the file's path, up to the newline. Brackets in the slot names need
  // escaping.
  std::string problem; // a regular expression for the reason on standard error
};

static void PrintTo(const ListCase &c, std::ostream *os) {
  *os << c.name;
}

class ListBadFile : public testing::TestWithParam<ListCase> {};

// A base of 4 x 2 pixels takes 18 + 4 x 2 x 3 = 42 bytes in the file, and the grey picture below
// takes 18 + 4 x 2 = 26. The sizes and offsets expected from list rest on these numbers.
static const StoredImage GOOD_BASE = solidTrueColor(4, 2, 1, 2, 3);
static const StoredImage GOOD_GREY = solidGrey(4, 2, 9);

// ---- Where the output goes ----

// -o never replaces what is not a regular file: a device node (here a copy of
// /dev/null, which needs the right to make one) stays as it was.
TEST(GlobepackOutput, ADeviceIsNeverReplaced) {
  std::string dir = makeTempDir("device");
  std::string node = dir + "/null";
  // Making a device node needs a privilege that ordinary users lack, so there the test is skipped
  // and not failed. Working on a copy in a temporary folder keeps the system's own /dev/null out
  // of reach if the check should break.
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here: " << strerror(errno);
  }
  std::string errors;
  EXPECT_EQ(runGlobepack({"build", "-o", node, "--base", sources().map}, nullptr, &errors), 1);
  EXPECT_EQ(errors, "globepack: " + node +
                        ": exists and is not a regular file (a device or a pipe), which globepack "
                        "never replaces\n");
  // The word struct is needed: the function stat has the same name and hides the type.
  struct stat status;
  // Both checks are needed. The node must still be a character device, and no temporary file may
  // remain next to it.
  ASSERT_EQ(stat(node.c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"null"}) << "nothing beside it either";
}

TEST(GlobepackOutput, ALinkIsWrittenThroughAndModesAreKept) {
  std::string dir = makeTempDir("through-link");
  std::string target = dir + "/target.dat", link = dir + "/vantor.dat";
  std::ofstream(target) << "old";
  // 0640 differs from the 0644 that a new file gets under the common umask 022, so a file replaced
  // without copying its mode would show.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  bool root = getuid() == 0;
  // Only root may give a file away, so the owner and group are set and compared only then. An
  // output that was replaced by a new file would belong to root instead.
  if (root) {
    ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0); // as root, the owner is kept too
  }
  // The link holds a relative name, which the system resolves from the link's own folder.
  // Resolving it from the current folder would write the data somewhere else.
  ASSERT_EQ(symlink("target.dat", link.c_str()), 0);
  std::string errors;
  ASSERT_EQ(runGlobepack({"build", "-o", link, "--base", sources().map}, nullptr, &errors), 0)
      << errors;
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
  // The old content is 3 bytes long, while the base alone takes 24594, so passing 1000 proves that
  // the new data arrived through the link.
  EXPECT_GT(fs::file_size(target), 1000u) << "the file it names has the data";
  struct stat status;
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u) << "an existing file keeps its mode";
  if (root) {
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
  }
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"target.dat", "vantor.dat"}));

  // A new file gets 0666 less the umask; a name of 250 characters is fine.
  std::string longName = dir + "/" + std::string(246, 'n') + ".dat";
  // The child process inherits this umask: 0666 without the bits of 027 is 0640. The old value is
  // put back before the ASSERT below, which may leave the test early and would otherwise pass 027
  // on to the tests that follow.
  mode_t previous = umask(027);
  int status2 = runGlobepack({"build", "-o", longName, "--base", sources().map}, nullptr, &errors);
  umask(previous);
  ASSERT_EQ(status2, 0) << errors;
  ASSERT_EQ(stat(longName.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(GlobepackOutput, AnInputIsNeverTheOutput) {
  std::string dir = makeTempDir("input-as-output");
  std::string map = dir + "/map.png";
  // A copy takes the risk here, because the picture in sources() is shared with the other tests.
  fs::copy_file(sources().map, map);
  std::string before = readText(map), errors;
  EXPECT_EQ(runGlobepack({"build", "-o", map, "--base", map}, nullptr, &errors), 1);
  EXPECT_EQ(errors, "globepack: " + map + ": is also an input (" + map +
                        "); write the data file elsewhere\n");
  // The refusal must come before the output is opened for writing, since opening it would already
  // have emptied the input.
  EXPECT_EQ(readText(map), before);
}

// An image that cannot be read says why, in the system's words (as user
// nobody when run as root, who may read anything).
TEST(GlobepackInput, AnUnreadableImageSaysWhy) {
  std::string dir = makeTempDir("unreadable");
  // Opens the folder to any user, so that the ordinary user can enter it and could write out.dat.
  // The locked picture is then the one thing that can cause a refusal.
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  std::string map = dir + "/locked.png";
  fs::copy_file(sources().map, map);
  // Mode 0 keeps out even the file's owner, so the test also works when it is not run as root.
  ASSERT_EQ(chmod(map.c_str(), 0), 0);
  std::vector<std::string> argv =
      asOrdinaryUser({globepackPath(), "build", "-o", dir + "/out.dat", "--base", map});
  std::string output, errors;
  int status = runCommand(argv, &output, dir, &errors);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // Compared without removing stage lines: the refusal must be the first and only thing printed.
  EXPECT_EQ(errors, "globepack: " + map + ": Permission denied\n");
}

// A character no font has is drawn as a box, and named; the file is written
// all the same. Code points of the last private-use plane, which no font of
// the system carries.
TEST(GlobepackCaption, NamesTheCharactersNoFontHas) {
  std::string dir = makeTempDir("missing-glyphs");
  std::string output, errors;
  // U+10FFFD stands in the caption twice and U+10FFFC once. The warning has to name each of them
  // once, in the order they first appear.
  EXPECT_EQ(runGlobepack({"build", "-o", dir + "/out.dat", "--base", sources().map, "--caption",
                          "Hi \U0010FFFD\U0010FFFC \U0010FFFD"},
                         &output, &errors),
            0);
  EXPECT_EQ(withoutStageLines(errors),
            "globepack: --caption: warning: no installed font has U+10FFFD \U0010FFFD, "
            "U+10FFFC \U0010FFFC; drawn as boxes\n");
  // The warning must not have spoilt the file: list still finds four slots that load.
  EXPECT_EQ(runGlobepack({"list", dir + "/out.dat"}, &output, &errors), 0) << output << errors;
}

TEST(GlobepackInput, AMapThatIsNot2To1IsStretchedWithAWarning) {
  std::string dir = makeTempDir("square");
  // markedSourceMap gives 64 x 32 pixels. Setting the height to 64 and growing the buffer to 64 x
  // 64 x 3 = 12288 bytes makes a square; the added lower half is mid grey. Height and buffer must
  // change together, or the picture would describe more pixels than it holds.
  Image square = markedSourceMap(64);
  square.height = 64;
  square.rgb.resize(size_t(64) * 64 * 3, 128);
  savePng(square, dir + "/square.png");
  std::string output, errors;
  EXPECT_EQ(runGlobepack({"build", "-o", dir + "/out.dat", "--base", dir + "/square.png"}, &output,
                         &errors),
            0);
  // This is a warning and not a refusal, so the status is 0. The width is kept and the height
  // becomes half of it.
  EXPECT_EQ(withoutStageLines(errors),
            "globepack: " + dir +
                "/square.png: warning: 64 x 64 is not 2:1; stretched to 64 x 32\n");
}

// The grid's lines keep one width on the globe whatever the spacing: a 1-degree
// grid covers a fraction of the globe, not nearly all of it.
TEST(GlobepackGrid, AFineGridLeavesMostOfTheGlobeDark) {
  std::string dir = makeTempDir("fine-grid");
  std::string errors;
  ASSERT_EQ(runGlobepack({"build", "-o", dir + "/out.dat", "--base", sources().map, "--grid", "1",
                          "--no-align"},
                         nullptr, &errors),
            0)
      << errors;
  std::string bytes = readText(dir + "/out.dat");
  // Overlay two follows the base (24-bit 128 x 64) and overlay one (2 x 1 black).
  size_t start = 2 * IMAGE_HEADER_SIZE + 128 * 64 * 3 + 2;
  ImageHeader header;
  decodeImageHeader(reinterpret_cast<const uint8_t *>(bytes.data() + start), IMAGE_HEADER_SIZE,
                    &header);
  // Stops here if the offset is wrong or the slot has another format. Without this the loop below
  // could add up unrelated bytes or run past the end.
  ASSERT_EQ(header.imageType, IMAGE_TYPE_GREYSCALE);
  double light = 0;
  size_t count = size_t(header.width) * size_t(header.height);
  for (size_t i = 0; i < count; i++) {
    // char may be signed, in which case a white pixel would count as -1. The cast brings it back
    // to 255.
    light += uint8_t(bytes[start + IMAGE_HEADER_SIZE + i]);
  }
  // The mean brightness on a scale from 0 to 1: 1 means every pixel is white, and a half-lit pixel
  // at the edge of a line counts as a half.
  double share = light / (255.0 * double(count));
  EXPECT_LT(share, 0.3) << "lit share of the stored grid";
  // The lower limit catches the opposite fault, a grid so faint or empty that it would pass the
  // first check.
  EXPECT_GT(share, 0.02);
}

// The grid has no source to take a size from: it is stored as wide as
// --max-width allows, 4096 by default, so a large render keeps its lines thin.
TEST(GlobepackGrid, IsStoredAsWideAsMaxWidthAllows) {
  std::string dir = makeTempDir("grid-width");
  // The base is 128 wide in both rounds, yet the grid is 64 or 4096 wide, so its size cannot come
  // from the base. The second round adds no option and gets the default.
  for (auto [arguments, size] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--max-width", "64"}, "64 x 32"}, {{}, "4096 x 2048"}}) {
    std::vector<std::string> args = {"build",  "-o", dir + "/out.dat", "--base", sources().map,
                                     "--grid", "15"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::string errors, listing;
    ASSERT_EQ(runGlobepack(args, nullptr, &errors), 0) << errors;
    EXPECT_EQ(runGlobepack({"list", dir + "/out.dat"}, &listing), 0) << listing;
    EXPECT_NE(listing.find("slot 2 overlay two: greyscale, " + size + ", 8 bits"),
              std::string::npos)
        << listing;
  }
}

// A write the system refuses part-way (here the file-size limit, EFBIG) is
// reported with the system's own reason, and leaves nothing behind: a data
// file written whole, and a compact form written part by part as each slot
// is encoded (the limit stops it after its first parts), over an earlier one.
TEST(GlobepackWrite, AFailedWriteSaysItsOwnReason) {
  // The input lives in a folder of its own, so the list of files taken below shows nothing but the
  // output and what a failed run left behind.
  std::string sourceDir = makeTempDir("write-fails-source");
  std::string data = sourceDir + "/vantor.dat";
  ASSERT_EQ(runGlobepack({"build", "-q", "-o", data, "--base", sources().map}), 0);
  // OUT stands for the output path, which is not known until each round makes its folder. The
  // second member is the file-size limit, in the shell's blocks of 512 bytes: 8 blocks are 4096
  // bytes, well under the 24594 of the base, and 1 block is 512 bytes for the much smaller compact
  // form.
  for (auto [command, blocks] : std::vector<std::pair<std::vector<std::string>, const char *>>{
           {{"build", "-o", "OUT", "--base", sources().map}, "8"},
           {{"web", data, "-o", "OUT"}, "1"}}) {
    for (bool earlier : {false, true}) {
      std::string dir = makeTempDir("write-fails"), out = dir + "/out";
      if (earlier) {
        writeBytes(out, "an earlier file");
      }
      // Going over the limit normally kills a process with SIGXFSZ. A signal ignored by the shell
      // stays ignored across exec, so the write returns an error that globepack can report. The
      // word after the script becomes $0, here the program, and the words added below become "$@".
      std::vector<std::string> argv = {"/bin/sh", "-c",
                                       std::string("trap '' XFSZ; ulimit -f ") + blocks +
                                           "; exec \"$0\" \"$@\"",
                                       globepackPath()};
      for (const std::string &word : command) {
        argv.push_back(word == "OUT" ? out : word);
      }
      std::string output, errors;
      int status = runCommand(argv, &output, ".", &errors);
      // WIFEXITED tells a reported failure from a death by signal, which would leave globepack no
      // chance to clean up.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << command[0] << " " << status;
      EXPECT_EQ(withoutStageLines(errors),
                "globepack: " + out + ": cannot write: File too large\n");
      // With an earlier file the folder must hold that file alone, and without one it must be
      // empty, so neither a partial output nor a temporary file passes.
      EXPECT_EQ(filesIn(dir),
                earlier ? std::vector<std::string>{"out"} : std::vector<std::string>{});
      EXPECT_EQ(readText(out), earlier ? "an earlier file" : "");
    }
  }
}

TEST(ListGoodFile, ExitsZeroAndDescribesEverySlot) {
  std::string path = makeTempDir("list") + "/vantor.dat";
  // The sizes are 42 + 26 + 26 + 26 = 120 bytes, which puts the slots at bytes 0, 42, 68 and 94.
  // The strip is 8 x 1, so it has the same 8 bytes of pixels as the 4 x 2 overlays.
  writeFile(path, joinImages({GOOD_BASE, GOOD_GREY, GOOD_GREY, solidGrey(8, 1, 0)}));
  std::string output, errors;
  EXPECT_EQ(runGlobepack({"list", path}, &output, &errors), 0) << errors;
  EXPECT_EQ(errors, "");
  EXPECT_EQ(output, path + ": 120 bytes\n"
                           "slot 0 base: true colour, 4 x 2, 24 bits; 42 bytes from byte 0\n"
                           "slot 1 overlay one: greyscale, 4 x 2, 8 bits; 26 bytes from byte 42\n"
                           "slot 2 overlay two: greyscale, 4 x 2, 8 bits; 26 bytes from byte 68\n"
                           "slot 3 strip: greyscale, 8 x 1, 8 bits; 26 bytes from byte 94\n"
                           "trailing bytes: 0\n"
                           "the viewer loads all four images cleanly\n");
}

// A name that would forge lines of the listing, or act on the terminal, is
// shown escaped in it as in the errors.
TEST(ListGoodFile, ShowsANameOfControlCharactersEscaped) {
  std::string dir = makeTempDir("list-name");
  // The newline would start a false line for slot 0, and the escape sequence would clear the
  // screen of a terminal.
  std::string path = dir + "/a\nslot 0 base: fine\x1b[2J.dat";
  writeFile(path, joinImages({GOOD_BASE, GOOD_GREY, GOOD_GREY, GOOD_GREY}));
  std::string output;
  EXPECT_EQ(runGlobepack({"list", path}, &output), 0);
  // The first real newline must be the one that ends the heading. Were the name printed raw, the
  // text would be cut after its letter a and the comparison would fail.
  EXPECT_EQ(output.substr(0, output.find('\n')),
            dir + "/a\\nslot 0 base: fine\\x1b[2J.dat: 120 bytes");
}

// Writes the case's pictures and extra bytes as one file and expects two answers: one line with
// the reason on standard error, and the general verdict in the listing on standard output.
TEST_P(ListBadFile, ExitsOneSayingWhy) {
  const ListCase &c = GetParam();
  std::string path = makeTempDir("list") + "/vantor.dat";
  Bytes bytes = joinImages(c.images);
  bytes.insert(bytes.end(), c.extra.begin(), c.extra.end());
  writeFile(path, bytes);
  std::string output, errors;
  EXPECT_EQ(runGlobepack({"list", path}, &output, &errors), 1) << output;
  EXPECT_TRUE(
      std::regex_match(errors, std::regex("globepack: .*/vantor\\.dat: " + c.problem + "\n")))
      << errors;
  EXPECT_NE(output.find("the viewer will not read this file as meant"), std::string::npos);
}

// Sets the length in the header and also puts the three bytes in front of the pixels, so the file
// is consistent in itself. The image is taken by value, which leaves the shared constant
// unchanged; the two helpers below work the same way.
static StoredImage withIdLength(StoredImage image) {
  image.idLength = 3;
  image.body.insert(image.body.begin(), {'a', 'b', 'c'});
  return image;
}

static StoredImage withColorMap(StoredImage image) {
  image.colorMapType = 1;
  image.colorMapLength = 2;
  image.colorMapEntrySize = 24;
  // Two entries of 24 bits take 6 bytes. They go in front of the pixels, where the format keeps
  // its colour map.
  image.body.insert(image.body.begin(), 6, 0);
  return image;
}

// Leaves the header as it is, so it still promises the full size. For GOOD_GREY 4 of the 8 bytes
// remain and 4 are reported missing.
static StoredImage cutShort(StoredImage image) {
  image.body.resize(image.body.size() / 2);
  return image;
}

// With three pictures, slot 3 starts where the file ends. The case with four extra bytes gives it
// 4 of the 18 that a header needs. A fifth grey picture is 26 bytes beyond the fourth. The space
// that ends the pattern for the greyscale base is part of the message, and trimming it breaks the
// match.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListBadFile,
    testing::Values(
        ListCase{"non-zero ID length",
                 {withIdLength(GOOD_BASE), GOOD_GREY, GOOD_GREY, GOOD_GREY},
                 {},
                 "slot 0 \\(base\\): ID length 3: .*out of step"},
        ListCase{"colour map on a true-colour image",
                 {withColorMap(GOOD_BASE), GOOD_GREY, GOOD_GREY, GOOD_GREY},
                 {},
                 "slot 0 \\(base\\): a true colour image with a colour map: .*"},
        ListCase{"colour map on a greyscale image",
                 {GOOD_BASE, GOOD_GREY, withColorMap(GOOD_GREY), GOOD_GREY},
                 {},
                 "slot 2 \\(overlay two\\): a greyscale image with a colour map: .*"},
        ListCase{"cut-off image",
                 {GOOD_BASE, GOOD_GREY, GOOD_GREY, cutShort(GOOD_GREY)},
                 {},
                 "slot 3 \\(strip\\): cut off: 4 of its bytes are missing and show as black"},
        ListCase{"only three images",
                 {GOOD_BASE, GOOD_GREY, GOOD_GREY},
                 {},
                 "slot 3 \\(strip\\): the viewer refuses it: Unable to determine image type"},
        ListCase{"a fifth image",
                 {GOOD_BASE, GOOD_GREY, GOOD_GREY, GOOD_GREY, GOOD_GREY},
                 {},
                 "26 bytes after the fourth image, which the viewer never reads \\(a fifth "
                 "image\\?\\)"},
        ListCase{"greyscale base",
                 {GOOD_GREY, GOOD_GREY, GOOD_GREY, GOOD_GREY},
                 {},
                 "slot 0 \\(base\\): the viewer refuses it: Unspecified greyscale mode "},
        ListCase{"run-length overlay",
                 {GOOD_BASE,
                  [] {
                    // Only the type number changes, to the format's run-length greyscale; the
                    // pixels are not recoded. That is enough, as the type alone makes the viewer
                    // refuse it. The lambda is called on the spot to give a changed copy inside
                    // the list.
                    StoredImage rle = GOOD_GREY;
                    rle.imageType = 11;
                    return rle;
                  }(),
                  GOOD_GREY, GOOD_GREY},
                 {},
                 "slot 1 \\(overlay one\\): the viewer refuses it: Unable to determine image type"},
        ListCase{"header cut short",
                 {GOOD_BASE, GOOD_GREY, GOOD_GREY},
                 {0, 0, 3, 0},
                 "slot 3 \\(strip\\): the viewer refuses it: .*"},
        ListCase{"empty file", {}, {}, "slot 0 \\(base\\): the viewer refuses it: .*"}),
    NameOfCase());

// Compared as plain text and not as a pattern, so its dots and brackets are not escaped.
static const char NO_KIND[] =
    "name the picture by its kind: .png, .jpg, .webp or .tif (or - for a PNG on standard output)";

// render's bad values: one line each, status 1, no picture.
TEST(RenderArguments, RefuseBadValuesInOneLine) {
  std::string dir = makeTempDir("render-arguments"), file = dir + "/vantor.dat";
  // This is no valid data file. The errors expected below are about the arguments, so those have
  // to be checked before the file's content is looked at.
  std::ofstream(file) << "not much";
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // Several rows test which check comes first. The name out.png.tmp shows that the last ending
  // counts, and a bare "png" that an ending needs its dot. The row that gives the data file as
  // output is refused for its kind, before it is noticed to be the input.
  for (const Case &c : std::vector<Case>{
           {{"--size", "0x0"}, "--size 0x0: each number must be from 1 to 8192"},
           {{"--size", "640"}, "--size 640: needs two numbers: AxB"},
           {{"--turn", "a,b"}, "--turn a,b: needs two numbers: A,B"},
           {{"--distance", "9"}, "--distance 9: the value must be from 2.001 to 4.601"},
           {{"--slices", "0"}, "--slices 0: the value must be from 1 to 100"},
           {{"--nearest", "--nearest"}, "--nearest: given twice"},
           {{"--wobble"}, "--wobble: unknown option (globepack render --help lists them)"},
           {{"-o", dir + "/out.bmp"}, "-o " + dir + "/out.bmp: " + NO_KIND},
           {{"-o", dir + "/out.png.tmp"}, "-o " + dir + "/out.png.tmp: " + NO_KIND},
           {{"-o", "png"}, std::string("-o png: ") + NO_KIND},
           {{"-o", file}, "-o " + file + ": " + NO_KIND},
       }) {
    std::vector<std::string> args = {"render", file};
    // Cases that bring their own -o must not get a second one, or the answer would be that the
    // option was given twice.
    if (c.args[0] != "-o") {
      args.insert(args.end(), {"-o", dir + "/out.png"});
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string output, errors;
    EXPECT_EQ(runGlobepack(args, &output, &errors), 1) << c.line;
    EXPECT_EQ(errors, "globepack: " + c.line + "\n");
    EXPECT_FALSE(fs::exists(dir + "/out.png"));
  }
  std::string errors;
  EXPECT_EQ(runGlobepack({"render", file}, nullptr, &errors), 1);
  EXPECT_EQ(errors, "globepack: render: -o PICTURE is required\n");
  errors.clear();
  EXPECT_EQ(runGlobepack({"render", file, "-o", dir + "/no/such/out.png"}, nullptr, &errors), 1);
  EXPECT_EQ(errors, "globepack: " + dir + "/no/such/out.png: the folder " + dir +
                        "/no/such does not exist\n");
  // The output is the picture, and is named so.
  fs::create_directory(dir + "/folder.png");
  errors.clear();
  EXPECT_EQ(runGlobepack({"render", file, "-o", dir + "/folder.png"}, nullptr, &errors), 1);
  EXPECT_EQ(errors,
            "globepack: " + dir + "/folder.png: is a folder; -o names the picture to write\n");
  // Input and output can be the same file only if the name passes as a picture, hence the .PNG. It
  // also shows that capital letters are accepted in the ending.
  std::string alsoInput = dir + "/vantor.PNG";
  std::ofstream(alsoInput) << "not much";
  errors.clear();
  EXPECT_EQ(runGlobepack({"render", alsoInput, "-o", alsoInput}, nullptr, &errors), 1);
  EXPECT_EQ(errors, "globepack: " + alsoInput + ": is also an input (" + alsoInput +
                        "); write the picture elsewhere\n");
  EXPECT_EQ(readText(alsoInput), "not much");
}

// A data file render cannot read is refused in one line before anything is
// drawn: a picture already there stays as it was, and no new one appears
// (run as user nobody when run as root, who may read anything).
TEST(RenderArguments, RefusesADataFileItCannotReadAndWritesNothing) {
  std::string dir = makeTempDir("render-unreadable");
  // The ordinary user must be able to write here. Otherwise a missing new.png would prove nothing,
  // as the system would have prevented it anyway.
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  std::string locked = dir + "/locked.dat", folder = dir + "/folder.dat", pipe = dir + "/pipe.dat";
  std::ofstream(locked) << "not much";
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  fs::create_directory(folder);
  // Opening a pipe for reading waits until something writes to it, and nothing does here. Render
  // has to look at the file's type first, or this test would hang.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
  std::string kept = dir + "/kept.png";
  std::ofstream(kept) << "an older picture";
  // Anyone may write this picture, so if it stays the same, that is render's doing and not the
  // permissions'.
  ASSERT_EQ(chmod(kept.c_str(), 0666), 0);
  struct Case {
    std::string file, reason;
  };
  for (const Case &c : std::vector<Case>{{dir + "/missing.dat", "No such file or directory"},
                                         {locked, "Permission denied"},
                                         {folder, "is a folder, not a data file"},
                                         {pipe, "is not a regular file (a device or a pipe)"}}) {
    // Each bad file is tried over the existing picture and towards a new name, eight runs in all.
    // The checks after the loops cover their combined effect.
    for (const std::string &picture : {kept, dir + "/new.png"}) {
      std::vector<std::string> argv =
          asOrdinaryUser({globepackPath(), "render", c.file, "-o", picture});
      std::string output, errors;
      int status = runCommand(argv, &output, dir, &errors);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.file << ": " << status;
      EXPECT_EQ(output, "");
      EXPECT_EQ(errors, "globepack: " + c.file + ": " + c.reason + "\n");
    }
  }
  EXPECT_EQ(readText(kept), "an older picture");
  EXPECT_EQ(filesIn(dir),
            (std::vector<std::string>{"folder.dat", "kept.png", "locked.dat", "pipe.dat"}));
}

// What the page rebuilds from it is checked in the browser (tests/web).
TEST(GlobepackWeb, WritesACompactFormOfAFileTheViewerLoads) {
  std::string dir = makeTempDir("web"), data = dir + "/vantor.dat", form = dir + "/vantor.web";
  std::string errors;
  // The grid is stored 4096 x 2048, so the data file is over 8 MB although its base is small. That
  // gives the size comparison below something to measure.
  ASSERT_EQ(runGlobepack({"build", "-o", data, "--base", sources().map, "--grid", "30"}, nullptr,
                         &errors),
            0)
      << errors;
  // The second round writes over the file of the first, so replacing an existing compact form is
  // tested as well.
  for (bool lossless : {true, false}) {
    std::vector<std::string> args = {"web", data, "-o", form};
    if (lossless) {
      args.push_back("--lossless");
    }
    std::string output;
    ASSERT_EQ(runGlobepack(args, &output, &errors), 0) << lossless << errors;
    EXPECT_EQ(output, "");
    std::string written = readText(form);
    // The length 12 is given because the text contains zero bytes, at which a plain literal would
    // be cut short. The first eight bytes mark the format and the last four hold the version,
    // lowest byte first.
    EXPECT_EQ(written.substr(0, 12), std::string("\x89GVWEB\r\n\x02\0\0\0", 12))
        << lossless; // version 2
    EXPECT_LT(written.size(), fs::file_size(data) / 2) << lossless;
  }
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"vantor.dat", "vantor.web"}));
}

TEST(ListArguments, RefusesAFolder) {
  std::string dir = makeTempDir("list-folder"), errors, output;
  // The listing must stay empty: the folder is refused before the heading with name and size is
  // printed.
  EXPECT_EQ(runGlobepack({"list", dir}, &output, &errors), 1);
  EXPECT_EQ(output, "");
  EXPECT_EQ(errors, "globepack: " + dir + ": is a folder, not a data file\n");
}

TEST(ListArguments, RefusesMissingAndExtraArguments) {
  std::string errors;
  EXPECT_EQ(runGlobepack({"list"}, nullptr, &errors), 1);
  EXPECT_EQ(errors, "globepack: list: needs a FILE\n");
  // Emptied between runs so that the message of the first cannot mix with, or stand in for, that
  // of the second.
  errors.clear();
  EXPECT_EQ(runGlobepack({"list", "/nonexistent/vantor.dat"}, nullptr, &errors), 1);
  EXPECT_EQ(errors, "globepack: /nonexistent/vantor.dat: No such file or directory\n");
}
