// The texture set: the four images of "vantor.dat" into the four slots, and
// the state that only a file that opened sets.
#include <gtest/gtest.h>

#include "case_names.h"
// Xlib's macros must come after GoogleTest.
#include <sys/stat.h>
#include <unistd.h>

#include "gl_window.h"
#include "process.h"
#include "test_images.h"
#include "texture_set.h"

static GLint slotWidth(int slot) {
  GLint width = -1;
  glBindTexture(GL_TEXTURE_2D, viewState.globeTextures[slot]);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  return width;
}

static std::string loadSetFrom(const std::function<void(const std::string &)> &makeFile) {
  std::string dir = makeTempDir("texture-set");
  makeFile(dir + "/vantor.dat");
  return loadTextureSetFrom(dir);
}

static std::string loadSet(const Bytes &file) {
  return loadSetFrom([&](const std::string &path) { writeFile(path, file); });
}

class TextureSetTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    openTestWindow();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
};

static const StoredImage BASE = solidTrueColor(16, 8, 10, 20, 30);
static const StoredImage OVERLAY_ONE = solidGrey(8, 4, 100);
static const StoredImage OVERLAY_TWO = solidGrey(4, 2, 150);
static const StoredImage STRIP = solidGrey(32, 2, 200);

// Only a file that opened turns on blending, culling and the rest: checked
// first, while this process's GL state is still GL's default.
TEST_F(TextureSetTest, FileThatCannotBeReadSetsNothing) {
  std::string asDirectory =
      loadSetFrom([](const std::string &path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); });
  EXPECT_EQ(asDirectory, "File Not Found : vantor.dat\n");
  std::string missing = loadSetFrom([](const std::string &) {});
  EXPECT_EQ(missing, "File Not Found : vantor.dat\n");
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  for (int slot = 0; slot < DATA_FILE_IMAGES; slot++) {
    EXPECT_EQ(slotWidth(slot), 0);
  }
}

// The test window stands in for one viewer run after another: each load's
// names replace the last ones instead of piling up.
TEST_F(TextureSetTest, RepeatedLoadsKeepOneSetOfTextureNames) {
  auto liveTextures = [] {
    int count = 0;
    for (GLuint name = 1; name < 1024; name++) {
      count += glIsTexture(name) == GL_TRUE;
    }
    return count;
  };
  Bytes file = joinImages({BASE, OVERLAY_ONE, OVERLAY_TWO, STRIP});
  loadSet(file);
  int afterFirst = liveTextures();
  loadSet(file);
  loadSet(file);
  EXPECT_EQ(liveTextures(), afterFirst);
}

TEST_F(TextureSetTest, FourGoodImagesFillTheSlotsInOrderAndSetTheState) {
  glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  Bytes file = joinImages({BASE, OVERLAY_ONE, OVERLAY_TWO, STRIP});
  file.insert(file.end(), 100, 0xFF); // bytes after the fourth image are never read
  EXPECT_EQ(loadSet(file), "");
  int widths[] = {16, 8, 4, 32};
  for (int slot = 0; slot < DATA_FILE_IMAGES; slot++) {
    EXPECT_EQ(slotWidth(slot), widths[slot]) << "slot " << slot;
    EXPECT_EQ(slotImages[slot].width, widths[slot]) << "the record keeps its header";
    EXPECT_EQ(slotImages[slot].pixels, nullptr) << "freed after the upload";
    EXPECT_EQ(slotImages[slot].palette, nullptr);
  }
  GLint format = 0;
  glBindTexture(GL_TEXTURE_2D, viewState.globeTextures[TEX_STRIP]);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  EXPECT_EQ(format, GL_LUMINANCE);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  GLint source = 0, destination = 0, cullFace = 0, envMode = 0;
  glGetIntegerv(GL_BLEND_SRC, &source);
  glGetIntegerv(GL_BLEND_DST, &destination);
  glGetIntegerv(GL_CULL_FACE_MODE, &cullFace);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
  EXPECT_EQ(source, GL_ONE);
  EXPECT_EQ(destination, GL_ONE);
  EXPECT_EQ(cullFace, GL_BACK);
  EXPECT_EQ(envMode, GL_MODULATE);
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(std::vector<float>(clear, clear + 4), std::vector<float>(4, 0.0f));
}

struct SetCase {
  const char *name;
  std::vector<StoredImage> images;
  std::string output;
  std::vector<int> widths; // of each slot's texture; 0 for none
};

static void PrintTo(const SetCase &c, std::ostream *os) {
  *os << c.name;
}

class TextureSetCase : public TextureSetTest, public testing::WithParamInterface<SetCase> {};

TEST_P(TextureSetCase, ReportsBadImagesAndReadsOnFromWhereTheStreamStands) {
  const SetCase &c = GetParam();
  EXPECT_EQ(loadSet(joinImages(c.images)), c.output);
  for (int slot = 0; slot < DATA_FILE_IMAGES; slot++) {
    EXPECT_EQ(slotWidth(slot), c.widths[size_t(slot)]) << "slot " << slot;
    EXPECT_EQ(slotImages[slot].pixels, nullptr);
  }
}

static StoredImage unsupported(int type, int depth) {
  StoredImage image = trueColorImage(4, 2, depth, {});
  image.imageType = uint8_t(type);
  image.body.assign(size_t(4 * 2 * (depth / 8)), 0);
  return image;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextureSetCase,
    testing::Values(
        // Slot 0 carries neither greyscale flag.
        SetCase{"greyscale first image",
                {OVERLAY_ONE, OVERLAY_ONE, OVERLAY_TWO, STRIP},
                "Unspecified greyscale mode  - vantor.dat\n",
                {0, 8, 4, 32}},
        // Only the header of a run-length image is consumed: what follows it is slot 2.
        SetCase{"run-length image in slot 1",
                {BASE,
                 [] {
                   StoredImage rle = unsupported(10, 24);
                   rle.body.clear();
                   return rle;
                 }(),
                 OVERLAY_TWO, STRIP},
                "Unable to determine image type - vantor.dat\n",
                {16, 0, 4, 32}},
        // A 16-bit true-colour image is consumed whole before it is refused.
        SetCase{"too deep image in slot 1",
                {BASE, unsupported(2, 16), OVERLAY_TWO, STRIP},
                "Image is too deep - vantor.dat\n",
                {16, 0, 4, 32}},
        SetCase{
            "colour images as overlays and strip", {BASE, BASE, BASE, BASE}, "", {16, 16, 16, 16}},
        // The fourth load reads nothing; its fresh record keeps type 0.
        SetCase{"only three images",
                {BASE, OVERLAY_ONE, OVERLAY_TWO},
                "Unable to determine image type - vantor.dat\n",
                {16, 8, 4, 0}},
        SetCase{"empty file",
                {},
                "Unable to determine image type - vantor.dat\n"
                "Unable to determine image type - vantor.dat\n"
                "Unable to determine image type - vantor.dat\n"
                "Unable to determine image type - vantor.dat\n",
                {0, 0, 0, 0}}),
    NameOfCase());

// A stream its caller opened, under any name: read from where it stands and
// left open just after the fourth image. No stream is a file that did not open.
TEST_F(TextureSetTest, AnOpenStreamLoadsFromWhereItStandsAndStaysOpen) {
  Bytes prefix(37, 0xEE), set = joinImages({BASE, OVERLAY_ONE, OVERLAY_TWO, STRIP});
  Bytes file = prefix;
  file.insert(file.end(), set.begin(), set.end());
  file.insert(file.end(), 5, 0x11);
  std::string path = makeTempDir("texture-stream") + "/globe.bin";
  writeFile(path, file);
  FILE *stream = fopen(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(fseek(stream, long(prefix.size()), SEEK_SET), 0);
  EXPECT_EQ(loadTextureSetFromStreamOf(stream), "");
  int widths[] = {16, 8, 4, 32};
  for (int slot = 0; slot < DATA_FILE_IMAGES; slot++) {
    EXPECT_EQ(slotWidth(slot), widths[slot]) << "slot " << slot;
  }
  EXPECT_EQ(ftell(stream), long(prefix.size() + set.size()));
  EXPECT_EQ(fclose(stream), 0) << "still the caller's to close";

  EXPECT_EQ(loadTextureSetFromStreamOf(nullptr), "File Not Found : vantor.dat\n");
  for (int slot = 0; slot < DATA_FILE_IMAGES; slot++) {
    EXPECT_EQ(slotWidth(slot), 0) << "slot " << slot;
  }
}
