// The real program with data files the tests write: its console lines, and
// screenshots in which the map shows upright, unmirrored and culled.
#include <gtest/gtest.h>

#include "case_names.h"

#include "marked_images.h"
#include "viewer_run.h"
#include "xserver.h"

// Each test packs stored images into a vantor.dat in a temporary directory, starts the viewer on
// that directory and grabs the window once it has settled. One parameterised suite checks the
// marked map on screen in both pixel formats, the other checks what is printed when images are
// refused or absent. Both suites run this set-up, but the static local starts the X server only
// once per process.
class TexturedViewTest : public testing::Test {
protected:
  static void SetUpTestSuite() { static std::string display = startPrivateXServer(); }
};

static std::string dataDir(const std::vector<StoredImage> &images) {
  std::string dir = makeTempDir("textured");
  writeFile(dir + "/vantor.dat", joinImages(images));
  return dir;
}

// Black adds nothing under the GL_ONE, GL_ONE blending a load sets, so these overlays leave the
// map's marker colours as they are.
static const StoredImage BLACK_OVERLAY = solidGrey(8, 4, 0);

class MarkedMap : public TexturedViewTest, public testing::WithParamInterface<bool> {};

TEST_P(MarkedMap, IsUprightUnmirroredAndItsFarSideCulled) {
  bool colorMapped = GetParam(); // this GL has no paletted textures: the loader expands it
  ViewerRun run;
  std::string dir = dataDir({colorMapped ? markedColorMappedMap(256) : markedMap(256),
                             BLACK_OVERLAY, BLACK_OVERLAY, markedStrip(64, 8)});
  ASSERT_TRUE(startViewer(run, dir, {})) << run.process.output;
  Image shot = grabSettled(run.window);
  savePng(shot, artifactPath(colorMapped ? "marked-map-color-mapped.png" : "marked-map.png"));
  // Waits for the last expected line first, since the exact comparison below needs the complete
  // output.
  EXPECT_TRUE(waitForOutput(run.process, "Ready!\n"));
  EXPECT_EQ(run.process.output, "Loading, please wait...\nReady!\n");
  expectMarkedGlobeOnScreen(shot);
}

INSTANTIATE_TEST_SUITE_P(TrueColorAndColorMapped, MarkedMap, testing::Values(false, true),
                         NameOfSwitch("true colour", "colour mapped"));

struct ProgramCase {
  const char *name;
  std::vector<StoredImage> images;
  const char *errorLines; // printed between the loading line and "Ready!"
};

// GoogleTest finds this by argument type and prints the case's name instead of the struct's raw
// bytes.
static void PrintTo(const ProgramCase &c, std::ostream *os) {
  *os << c.name;
}

class ProgramWithFile : public TexturedViewTest, public testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramWithFile, PrintsTheLoadersLinesAndStillDraws) {
  const ProgramCase &c = GetParam();
  ViewerRun run;
  ASSERT_TRUE(startViewer(run, dataDir(c.images), {})) << run.process.output;
  Image shot = grabSettled(run.window);
  // Must come before the stop: a stopped child counts as not running, however it ended.
  EXPECT_TRUE(isRunning(run.process));
  stopProcess(run.process);
  // An exact match, so an extra or repeated line fails too; errorLines brings its own newlines.
  EXPECT_EQ(run.process.output,
            std::string("Loading, please wait...\n") + c.errorLines + "Ready!\n");
  EXPECT_GT(brightness(shot.at(240, 240)), 40) << "the globe is drawn";
}

static StoredImage tooDeep() {
  // The body is complete, 4 * 2 pixels * 2 bytes = 16: the loader consumes it before refusing it,
  // so the next image is read from its proper start.
  StoredImage image = trueColorImage(4, 2, 16, Bytes(16, 0));
  return image;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramWithFile,
    testing::Values(ProgramCase{"all four good",
                                {markedMap(64), BLACK_OVERLAY, BLACK_OVERLAY, markedStrip(16, 4)},
                                ""},
                    ProgramCase{"greyscale first image",
                                {BLACK_OVERLAY, BLACK_OVERLAY, BLACK_OVERLAY, markedStrip(16, 4)},
                                "Unspecified greyscale mode  - vantor.dat\n"},
                    ProgramCase{"too deep image in slot 1",
                                {markedMap(64), tooDeep(), BLACK_OVERLAY, markedStrip(16, 4)},
                                "Image is too deep - vantor.dat\n"},
                    ProgramCase{"only three images",
                                {markedMap(64), BLACK_OVERLAY, BLACK_OVERLAY},
                                "Unable to determine image type - vantor.dat\n"}),
    NameOfCase());
