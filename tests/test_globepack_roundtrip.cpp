// Files globepack writes, read back by the viewer's own loader in a real GL
// context: the texels are what the source images said.
#include <gtest/gtest.h>
// Xlib's macros must come after GoogleTest.
#include <unistd.h>

#include "gl_window.h"
#include "process.h"
#include "source_images.h"
#include "texture_set.h"

// Builds data files with globepack, loads them into a real GL context and compares the texels read
// back with the pictures that went in. A test saves its source pictures, calls buildAndLoad, then
// calls slotTexture, which copies out whatever viewState.globeTextures holds at that moment. The
// order matters: the source directory is shared and some file names are reused at other sizes, so
// each test saves its own picture before building.
struct Texture {
  int width = 0, height = 0, channels = 0;
  GLint internalFormat = 0;
  std::vector<uint8_t> texels; // rows in stored order: row 0 is t = 0
  Rgb at(int x, int row) const {
    const uint8_t *p = &texels[(size_t(row) * width + x) * channels];
    return channels >= 3 ? Rgb{p[0], p[1], p[2]} : Rgb{p[0], p[0], p[0]};
  }
  // Only for four-channel textures: the stride is a fixed 4, whatever channels says.
  int alphaAt(int x, int row) const { return texels[(size_t(row) * width + x) * 4 + 3]; }
};

class RoundTripTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    openTestWindow();
    // By default GL pads rows to 4 bytes: an RGB row of 5 texels would take 16 bytes, not 15.
    // slotTexture sizes its buffer for unpadded rows, so packing at 1 keeps glGetTexImage inside
    // it.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
  }

  // Builds a data file with args and loads it as the viewer does; returns what it printed.
  static std::string buildAndLoad(std::vector<std::string> args) {
    std::string dir = makeTempDir("round-trip");
    args.insert(args.begin(), {"build", "-o", dir + "/vantor.dat"});
    std::string errors;
    // EXPECT, since GoogleTest's ASSERT macros need a function returning void. A failed build is
    // therefore recorded and the load still runs.
    EXPECT_EQ(runGlobepack(args, nullptr, &errors), 0) << errors;
    return loadTextureSetFrom(dir);
  }

  // format and channels must agree (GL_RGB with 3, GL_RGBA with 4, GL_LUMINANCE with 1), because
  // the buffer is sized by channels but GL fills it by format. The size has to be queried before
  // the buffer is allocated.
  static Texture slotTexture(int slot, GLenum format, int channels) {
    Texture texture;
    glBindTexture(GL_TEXTURE_2D, viewState.globeTextures[slot]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &texture.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &texture.height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &texture.internalFormat);
    texture.channels = channels;
    texture.texels.resize(size_t(texture.width) * texture.height * channels);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, texture.texels.data());
    return texture;
  }

  // The static local makes the directory on the first call; later calls return the same one.
  static std::string sourceDir() {
    static std::string dir = makeTempDir("round-trip-sources");
    return dir;
  }
};

// The tolerance holds for each channel by itself, and 0 demands equal bytes.
static void expectColor(Rgb actual, Rgb expected, int tolerance, const char *where) {
  EXPECT_NEAR(actual.r, expected.r, tolerance) << where;
  EXPECT_NEAR(actual.g, expected.g, tolerance) << where;
  EXPECT_NEAR(actual.b, expected.b, tolerance) << where;
}

// The marked map's quadrants, seen from the texture's stored rows: row 0 is the south.
static void expectMarkedQuadrants(const Texture &map, int tolerance) {
  // Sample points well inside the quadrants, where resampling does not mix neighbouring colours.
  // For a 128 x 64 map they are rows 16 and 48 and columns 48, 80 and 8, each 16 texels from the
  // equator or the middle meridian, or farther.
  int south = map.height / 4, north = map.height * 3 / 4;
  int west = map.width * 3 / 8, east = map.width * 5 / 8, farSide = map.width / 16;
  expectColor(map.at(west, north), {220, 0, 0}, tolerance, "north-west is red");
  expectColor(map.at(east, north), {220, 220, 0}, tolerance, "north-east is yellow");
  expectColor(map.at(west, south), {0, 0, 220}, tolerance, "south-west is blue");
  expectColor(map.at(east, south), {0, 220, 220}, tolerance, "south-east is cyan");
  expectColor(map.at(farSide, north), {255, 255, 255}, tolerance, "the far side is white");
}

struct BaseCase {
  const char *format;
  GLenum readFormat;
  int channels;
  GLint internalFormat;
  int tolerance; // the 256-colour map may round a little
};

// GoogleTest finds this by argument-dependent lookup and names the case by its format in failure
// messages, instead of dumping its bytes.
static void PrintTo(const BaseCase &c, std::ostream *os) {
  *os << c.format;
}

// WithParamInterface rather than TestWithParam, which would bring in testing::Test a second time
// beside the one from RoundTripTest.
class BaseRoundTrip : public RoundTripTest, public testing::WithParamInterface<BaseCase> {};

TEST_P(BaseRoundTrip, StoresTheMapSouthRowFirstInItsKind) {
  const BaseCase &c = GetParam();
  std::string map = sourceDir() + "/marked.png";
  savePng(markedSourceMap(128), map);
  EXPECT_EQ(buildAndLoad({"--base", map, "--base-format", c.format}), "");
  Texture base = slotTexture(TEX_BASE, c.readFormat, c.channels);
  EXPECT_EQ(base.width, 128);
  EXPECT_EQ(base.height, 64);
  EXPECT_EQ(base.internalFormat, c.internalFormat);
  expectMarkedQuadrants(base, c.tolerance);
  if (c.channels == 4) {
    EXPECT_EQ(base.alphaAt(5, 5), 255) << "a source without alpha is opaque";
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, BaseRoundTrip,
                         testing::Values(BaseCase{.format = "rgb",
                                                  .readFormat = GL_RGB,
                                                  .channels = 3,
                                                  .internalFormat = GL_RGB,
                                                  .tolerance = 0},
                                         BaseCase{.format = "rgba",
                                                  .readFormat = GL_RGBA,
                                                  .channels = 4,
                                                  .internalFormat = GL_RGBA,
                                                  .tolerance = 0},
                                         // Expanded by the loader: this GL has no palettes.
                                         BaseCase{.format = "indexed",
                                                  .readFormat = GL_RGB,
                                                  .channels = 3,
                                                  .internalFormat = GL_RGB,
                                                  .tolerance = 4}),
                         [](const testing::TestParamInfo<BaseCase> &info) {
                           // Becomes the end of the test's name, so each format must be unique and
                           // made of letters, digits or underscores.
                           return std::string(info.param.format);
                         });

TEST_F(RoundTripTest, AlphaOfTheSourceIsKeptWhenAskedFor) {
  std::string path = sourceDir() + "/alpha.png";
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 32; y++) {
    for (int x = 0; x < 64; x++) {
      rgba.insert(rgba.end(), {200, 100, 50, uint8_t(y < 16 ? 255 : 64)}); // north opaque
    }
  }
  savePngWithAlpha(64, 32, rgba, path);
  EXPECT_EQ(buildAndLoad({"--base", path, "--base-format", "rgba"}), "");
  Texture base = slotTexture(TEX_BASE, GL_RGBA, 4);
  // Stops here on a mismatch: GL reads a texture without alpha back as 255, so the alpha checks
  // below would mean little.
  ASSERT_EQ(base.internalFormat, GL_RGBA);
  // Stored row 3 is picture row 28, in the half with alpha 64. Colour multiplied by alpha would
  // read about 50 here, not 200.
  expectColor(base.at(10, 3), {200, 100, 50}, 0, "colour");
  EXPECT_EQ(base.alphaAt(10, 3), 64) << "the south rows come first";
  EXPECT_EQ(base.alphaAt(10, 28), 255);
}

TEST_F(RoundTripTest, OverlaysAndStripAreLuminanceTheStripTopRowFirst) {
  std::string map = sourceDir() + "/marked.png", strip = sourceDir() + "/strip.png";
  savePng(markedSourceMap(64), map);
  savePng(markedSourceStrip(64, 4), strip);
  // The samples below assume unturned overlays, hence --no-align.
  EXPECT_EQ(buildAndLoad({"--base", map, "--overlay-one", map, "--overlay-two", map, "--strip",
                          strip, "--no-align"}),
            "");
  for (int slot : {TEX_OVERLAY_ONE, TEX_OVERLAY_TWO}) {
    Texture overlay = slotTexture(slot, GL_LUMINANCE, 1);
    EXPECT_EQ(overlay.internalFormat, GL_LUMINANCE);
    EXPECT_EQ(overlay.width, 64);
    // Luminance of the marked colours: white above yellow above red, cyan above blue.
    int white = overlay.at(2, 24).r, yellow = overlay.at(40, 24).r, red = overlay.at(24, 24).r;
    // Only order and wide gaps are compared, so no particular luminance weights are pinned down.
    int cyan = overlay.at(40, 8).r, blue = overlay.at(24, 8).r;
    EXPECT_NEAR(white, 255, 1);
    EXPECT_GT(yellow, red + 50);
    EXPECT_GT(cyan, blue + 50);
    EXPECT_GT(red, blue) << "red is lighter than blue, and north is the later rows";
  }
  Texture bar = slotTexture(TEX_STRIP, GL_LUMINANCE, 1);
  EXPECT_EQ(bar.internalFormat, GL_LUMINANCE);
  EXPECT_EQ(bar.width, 64);
  EXPECT_EQ(bar.height, 4);
  // A strip stored upside down would swap the values of rows 0 and 3; one mirrored left to right
  // would be light at column 60.
  EXPECT_EQ(bar.at(5, 0).r, 255) << "row 0 is the picture's top: shown at the strip's top";
  EXPECT_EQ(bar.at(5, 3).r, 0);
  EXPECT_EQ(bar.at(60, 0).r, 0);
}

TEST_F(RoundTripTest, LeftOutSlotsGetBlackImages) {
  std::string map = sourceDir() + "/marked.png";
  savePng(markedSourceMap(64), map);
  EXPECT_EQ(buildAndLoad({"--base", map}), "");
  for (int slot : {TEX_OVERLAY_ONE, TEX_OVERLAY_TWO, TEX_STRIP}) {
    Texture neutral = slotTexture(slot, GL_LUMINANCE, 1);
    // An empty texture would pass the comparison below trivially.
    EXPECT_GT(neutral.width, 0);
    EXPECT_EQ(neutral.texels, std::vector<uint8_t>(neutral.texels.size(), 0));
  }
}

TEST_F(RoundTripTest, LargeMapsAreResampledToThePowerOfTwoWithinTheLimit) {
  std::string map = sourceDir() + "/wide.png";
  savePng(markedSourceMap(1000), map); // 1000 x 500
  EXPECT_EQ(buildAndLoad({"--base", map, "--max-width", "256"}), "");
  Texture base = slotTexture(TEX_BASE, GL_RGB, 3);
  EXPECT_EQ(base.width, 256);
  EXPECT_EQ(base.height, 128);
  expectMarkedQuadrants(base, 3);
  EXPECT_EQ(buildAndLoad({"--base", map}), "");
  // 1000 is 24 short of 1024 but 488 above 512, so without a lower limit the map is enlarged.
  EXPECT_EQ(slotTexture(TEX_BASE, GL_RGB, 3).width, 1024) << "1000 is nearest to 1024";
}
