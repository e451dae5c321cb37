// The image loader on the real GL: what reaches the texture, what is
// reported, and how far the stream is read, for good and broken images.
#include <gtest/gtest.h>

#include "case_names.h"
#include <random>
// Xlib's macros must come after GoogleTest.
#include <GL/glu.h>
#include <GL/glx.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data_file_report.h"
#include "gl_window.h"
#include "image_layout.h"
#include "teximage.h"
#include "test_images.h"
#include "upload_spy.h"

// Both -1 defaults differ from the 0 and 1 the tests expect of the loader, so a field that was not
// filled in cannot pass for a real outcome.
struct LoadOutcome {
  int result = -1;
  std::string output; // what the loader printed
  // Compared with the header size plus the bytes consumed, which shows both reading too little and
  // reading into whatever follows the image.
  long position = -1; // the stream's position afterwards
  // A load without IMG_RELEASE leaves its buffers here, and the caller must then pass the record
  // to releaseImage.
  ImageRecord record{};
};

// Loads bytes from a temporary file stream into the bound texture.
static LoadOutcome loadBytes(const Bytes &bytes, unsigned flags, ImageRecord record = {}) {
  // The temporary file vanishes when it is closed, so nothing has to be cleaned up on disk.
  FILE *stream = tmpfile();
  // An empty vector may have a null data pointer, which must not go to fwrite; the stream then
  // simply stays empty.
  if (!bytes.empty()) {
    fwrite(bytes.data(), 1, bytes.size(), stream);
  }
  // Besides going back to the start, this is the repositioning call that C requires between
  // writing to a stream and reading from it.
  rewind(stream);
  LoadOutcome outcome;
  // The caller's record is copied in before the load, so a test can plant earlier field values and
  // see which of them survive a truncated header.
  outcome.record = record;
  testing::internal::CaptureStdout();
  outcome.result = loadImage(stream, &outcome.record, flags);
  // Whatever the loader printed through stdio has to leave its buffer while standard output is
  // still being captured.
  fflush(stdout);
  outcome.output = testing::internal::GetCapturedStdout();
  // ftell gives the position as the reader sees it, not how far stdio has read ahead, so it counts
  // exactly the bytes the loader took. It must come before fclose.
  outcome.position = ftell(stream);
  fclose(stream);
  return outcome;
}

// The default of 1 fits the single-component formats used here, GL_LUMINANCE and GL_ALPHA. A new
// format with more components needs its own case, or texels will allocate too small a buffer for
// GL to write into.
static int bytesPerTexel(GLenum format) {
  switch (format) {
  case GL_RGB:
    return 3;
  case GL_RGBA:
    return 4;
  default:
    return 1;
  }
}

// GL leaves the value untouched when it rejects a query, for instance for a level beyond its
// limit. The result is then -1, which levelCount takes as the end of the chain.
static GLint levelParameter(int level, GLenum name) {
  GLint value = -1;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
  return value;
}

// The bound texture's image at a level, read back in format.
static Bytes texels(GLenum format, int level = 0) {
  GLint width = levelParameter(level, GL_TEXTURE_WIDTH);
  GLint height = levelParameter(level, GL_TEXTURE_HEIGHT);
  // The size assumes rows without padding, which holds because SetUpTestSuite sets
  // GL_PACK_ALIGNMENT to 1. With GL's default of 4, rows of three RGB texels would take 12 bytes
  // instead of 9, and glGetTexImage would write past the end.
  Bytes image(size_t(width) * size_t(height) * size_t(bytesPerTexel(format)));
  glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, image.data());
  return image;
}

// Counts levels from 0 up to the first one without an image, whose width GL reports as 0. An 8 x 4
// texture has widths 8, 4, 2 and 1, so the count is 4. The cap of 20 only ensures that the loop
// ends.
static int levelCount() {
  int levels = 0;
  while (levels < 20 && levelParameter(levels, GL_TEXTURE_WIDTH) > 0) {
    levels++;
  }
  return levels;
}

// 256 entries, entry i stored as blue = i, green = 255 - i, red = i / 2.
static Bytes rampColorMap() {
  // The three channels differ for nearly every entry, so a wrong order or a wrong index shows in
  // the texels. Entry 200 is stored as 200, 55, 100 and must be read back as 100, 55, 200. Red is
  // halved, so neighbouring entries can share it: 254 and 255 both have 127.
  Bytes map;
  for (int i = 0; i < 256; i++) {
    map.insert(map.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  }
  return map;
}

// Gives each test a fresh texture and known values in the loader's global switches, which loads
// themselves can change. The window and the GL state are set up once per suite, and the
// parameterized suites derived from this class run that setup for themselves.
class LoaderTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    openTestWindow();
    // The loader's pixel rows are packed without padding. Under the default alignment of 4, GL
    // would look for the second row of a 3-pixel, 24-bit image at byte 12 instead of byte 9.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glEnable(GL_TEXTURE_2D);
  }
  void SetUp() override {
    // A colour-mapped load that finds no entry point sets this to 0, and a load with
    // IMG_NO_MIPMAPS clears buildMipmaps for good. Without the reset, a test's result would depend
    // on which tests ran before it.
    palettedTexturesAvailable = 1;
    buildMipmaps = 1;
    extensionEntryPointLookup = lookupExtensionEntryPoint;
    glGenTextures(1, &texture);
    // A newly generated texture has no image at any level. The checks for a width of 0 after a
    // failed load and the level counts both rely on that.
    glBindTexture(GL_TEXTURE_2D, texture);
  }
  void TearDown() override {
    // Deleting the bound texture also makes GL fall back to texture 0, so the next test does not
    // inherit the binding.
    glDeleteTextures(1, &texture);
    buildMipmaps = 1;
    extensionEntryPointLookup = lookupExtensionEntryPoint;
  }
  GLuint texture = 0;
};

// ---- Every supported kind, read back from GL ----

struct KindCase {
  const char *name;
  StoredImage image;
  // Each case includes IMG_RELEASE, because the test expects both buffers to be gone afterwards
  // and frees nothing itself.
  unsigned flags;
  GLint internalFormat; // as the GL reports it
  // Must be a format whose size bytesPerTexel knows.
  GLenum readFormat;
  Bytes level0; // the texels of level 0, rows in stream order
};

// GoogleTest finds this by argument type and uses it in failure messages; otherwise it would print
// the struct as raw bytes.
static void PrintTo(const KindCase &c, std::ostream *os) {
  *os << c.name;
}

class LoadKind : public LoaderTest, public testing::WithParamInterface<KindCase> {};

// Encodes the image, loads it, and compares the texels GL hands back with the expected bytes.
// Reading back from GL covers the reordering, the expansion of colour maps and the choice of
// format together.
TEST_P(LoadKind, UploadsReorderedTexelsWithFullMipmapChain) {
  const KindCase &c = GetParam();
  Bytes stored = c.image.encode();
  LoadOutcome out = loadBytes(stored, c.flags);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.output, "");
  EXPECT_EQ(out.position, long(stored.size())) << "the stream stops just after the image";
  EXPECT_EQ(levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), c.internalFormat);
  // The exact size can be expected because each case is either a power of two in both directions,
  // which GLU leaves alone, or bypasses GLU with IMG_NO_MIPMAPS.
  EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), c.image.width);
  EXPECT_EQ(levelParameter(0, GL_TEXTURE_HEIGHT), c.image.height);
  EXPECT_EQ(texels(c.readFormat), c.level0);
  int longest = std::max(c.image.width, c.image.height);
  int expectedLevels = 1;
  // Adds a level until the longest side is halved down to 1. For a 4 x 2 image the loop passes 1
  // and 2 and stops at 4, giving three levels. With IMG_NO_MIPMAPS the count stays at 1. The
  // formula suits only sizes that are powers of two.
  while (!(c.flags & IMG_NO_MIPMAPS) && (1 << (expectedLevels - 1)) < longest) {
    expectedLevels++;
  }
  EXPECT_EQ(levelCount(), expectedLevels);
  // IMG_RELEASE is in every case's flags: nothing is left to free.
  EXPECT_EQ(out.record.pixels, nullptr);
  EXPECT_EQ(out.record.palette, nullptr);
}

// Expected bytes are in readFormat's order, not the stored one. In the colour-mapped cases they
// follow from rampColorMap: index 255 is stored as 255, 0, 127 and so appears as 127, 0, 255. The
// case five pixels wide needs IMG_NO_MIPMAPS, since GLU would rescale that width.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LoadKind,
    testing::Values(KindCase{"true colour 24 bits: blue, green, red becomes red, green, blue",
                             trueColorImage(2, 1, 24, {10, 20, 30, 40, 50, 60}),
                             IMG_RELEASE,
                             GL_RGB,
                             GL_RGB,
                             {30, 20, 10, 60, 50, 40}},
                    KindCase{"true colour 32 bits: alpha stays last",
                             trueColorImage(2, 1, 32, {1, 2, 3, 4, 5, 6, 7, 8}),
                             IMG_RELEASE,
                             GL_RGBA,
                             GL_RGBA,
                             {3, 2, 1, 4, 7, 6, 5, 8}},
                    // GLU would rescale a width of 3, so this one goes to GL as it is, at level 0.
                    KindCase{"rows in stream order, odd width, no row padding",
                             trueColorImage(3, 2, 24,
                                            {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17,
                                             18, 19}),
                             IMG_RELEASE | IMG_NO_MIPMAPS,
                             GL_RGB,
                             GL_RGB,
                             {3, 2, 1, 6, 5, 4, 9, 8, 7, 13, 12, 11, 16, 15, 14, 19, 18, 17}},
                    KindCase{"greyscale as luminance",
                             greyImage(4, 2, {0, 1, 2, 3, 250, 251, 252, 253}),
                             IMG_RELEASE | IMG_GREY_LUMINANCE,
                             GL_LUMINANCE,
                             GL_LUMINANCE,
                             {0, 1, 2, 3, 250, 251, 252, 253}},
                    KindCase{"greyscale as alpha",
                             greyImage(2, 2, {9, 8, 7, 6}),
                             IMG_RELEASE | IMG_GREY_ALPHA,
                             GL_ALPHA,
                             GL_ALPHA,
                             {9, 8, 7, 6}},
                    KindCase{"luminance wins over alpha",
                             greyImage(2, 2, {9, 8, 7, 6}),
                             IMG_RELEASE | IMG_GREY_ALPHA | IMG_GREY_LUMINANCE,
                             GL_LUMINANCE,
                             GL_LUMINANCE,
                             {9, 8, 7, 6}},
                    KindCase{"only the low 16 bits of the flags count",
                             greyImage(2, 1, {5, 6}),
                             0x70000u | IMG_RELEASE | IMG_GREY_LUMINANCE | 2u,
                             GL_LUMINANCE,
                             GL_LUMINANCE,
                             {5, 6}},
                    KindCase{"colour-mapped, a count of pixels not a multiple of four",
                             colorMappedImage(5, 1, rampColorMap(), {255, 0, 2, 4, 6}),
                             IMG_RELEASE | IMG_NO_MIPMAPS,
                             GL_RGB,
                             GL_RGB,
                             {127, 0, 255, 0, 255, 0, 1, 253, 2, 2, 251, 4, 3, 249, 6}},
                    KindCase{"colour-mapped, expanded through the reordered map",
                             colorMappedImage(4, 1, rampColorMap(), {0, 1, 200, 255}),
                             IMG_RELEASE,
                             GL_RGB,
                             GL_RGB,
                             {0, 255, 0, 0, 254, 1, 100, 55, 200, 127, 0, 255}}),
    NameOfCase());

TEST_F(LoaderTest, WithoutReleaseTheRecordKeepsReorderedBuffersAndHeader) {
  LoadOutcome out =
      loadBytes(colorMappedImage(2, 1, rampColorMap(), {3, 4}).encode(), 0 /* no release */);
  ASSERT_EQ(out.result, 1);
  // Both pointers are checked with ASSERT because the comparisons below read through them.
  ASSERT_NE(out.record.pixels, nullptr);
  ASSERT_NE(out.record.palette, nullptr);
  // The pixels were expanded (this GL has no paletted textures); the map is red, green, blue.
  EXPECT_EQ(Bytes(out.record.pixels, out.record.pixels + 6), (Bytes{1, 252, 3, 2, 251, 4}));
  // Entry 1 is stored as 1, 254, 0 and must have become 0, 254, 1. Entry 0 reads the same in
  // either order, so it is entry 1 that proves the reordering.
  EXPECT_EQ(Bytes(out.record.palette, out.record.palette + 6), (Bytes{0, 255, 0, 0, 254, 1}));
  EXPECT_EQ(out.record.width, 2);
  EXPECT_EQ(out.record.colorMapLength, 256);
  // Releasing must also clear the pointers, so that the record does not keep addresses of freed
  // memory.
  releaseImage(&out.record);
  EXPECT_EQ(out.record.pixels, nullptr);
  EXPECT_EQ(out.record.palette, nullptr);
}

// The flag clears the global buildMipmaps and the loader does not set it again, so the order of
// loads matters: the same image yields four levels before the flagged load and one level after it.
TEST_F(LoaderTest, NoMipmapsFlagStopsMipmapsForThisAndEveryLaterLoad) {
  StoredImage image = solidTrueColor(8, 4, 1, 2, 3);
  ASSERT_EQ(loadBytes(image.encode(), IMG_RELEASE).result, 1);
  EXPECT_EQ(levelCount(), 4);
  ASSERT_EQ(loadBytes(image.encode(), IMG_RELEASE | IMG_NO_MIPMAPS).result, 1);
  EXPECT_EQ(buildMipmaps, 0);
  // The fixture's texture cannot be used for this count. Its levels 1 to 3 from the first load are
  // still defined, because uploading level 0 alone does not remove them, and levelCount would
  // still say 4.
  GLuint later;
  glGenTextures(1, &later);
  glBindTexture(GL_TEXTURE_2D, later);
  ASSERT_EQ(loadBytes(image.encode(), IMG_RELEASE).result, 1);
  EXPECT_EQ(levelCount(), 1) << "a later load without the flag builds no mipmaps either";
  Bytes expected;
  for (int i = 0; i < 8 * 4; i++) {
    // The stored order 1, 2, 3 is blue, green, red, so every texel reads back as 3, 2, 1.
    expected.insert(expected.end(), {3, 2, 1});
  }
  EXPECT_EQ(texels(GL_RGB, 0), expected);
  glDeleteTextures(1, &later);
}

// ---- The entry-point lookup on this platform ----

TEST_F(LoaderTest, ThisGlOffersNoPalettedTexturesSoColorMapsAreExpanded) {
  // Mesa hands out a stub for any name, so the lookup cannot go by the address alone.
  EXPECT_NE(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>("glColorTableEXT")), nullptr);
  // A made-up name gets an address too, which is why the lookup has to consult the extension list
  // before it trusts one.
  EXPECT_NE(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>("glNoSuchFunctionEXT")),
            nullptr);
  EXPECT_EQ(contextHasExtension("GL_EXT_paletted_texture"), 0);
  // Null here although the direct query above returned an address for the same name: the unlisted
  // extension decides.
  EXPECT_EQ(lookupExtensionEntryPoint("GL_EXT_paletted_texture", "glColorTableEXT"), nullptr);
  // A listed extension is found as a whole word, and its entry point handed out.
  EXPECT_EQ(contextHasExtension("GL_ARB_texture_border_clamp"), 1);
  // This name is a prefix of the listed GL_ARB_texture_border_clamp, so a plain substring search
  // would wrongly report it as present.
  EXPECT_EQ(contextHasExtension("GL_ARB_texture_border"), 0);
  EXPECT_NE(lookupExtensionEntryPoint("GL_ARB_multitexture", "glActiveTextureARB"), nullptr);

  // A single pixel with index 10 picks the entry stored as 10, 245, 5, which must arrive as 5,
  // 245, 10. The load also has to succeed, since a missing paletted extension is no error.
  LoadOutcome out = loadBytes(colorMappedImage(1, 1, rampColorMap(), {10}).encode(), IMG_RELEASE);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(palettedTexturesAvailable, 0);
  EXPECT_EQ(colorTableFunc, nullptr);
  EXPECT_EQ(texels(GL_RGB), (Bytes{5, 245, 10}));
}

// A colour-table entry point of our own, standing in for the GL's where it has none.
struct ColorTableCall {
  // Holds the arguments of the latest call and the number of calls, so the test can tell one call
  // from several.
  int calls = 0;
  GLenum target = 0, internalFormat = 0, format = 0, type = 0;
  GLsizei width = 0;
  Bytes table;
};
// Global because a GL entry point is a plain function pointer and has no place to carry state. The
// test must clear it before each load.
static ColorTableCall colorTableCall;

// The signature and APIENTRY must match the GL's own entry point, since the loader calls this
// through a pointer of that type.
static void APIENTRY recordColorTable(GLenum target, GLenum internalFormat, GLsizei width,
                                      GLenum format, GLenum type, const void *table) {
  colorTableCall.calls++;
  colorTableCall.target = target;
  colorTableCall.internalFormat = internalFormat;
  colorTableCall.width = width;
  colorTableCall.format = format;
  colorTableCall.type = type;
  const uint8_t *bytes = static_cast<const uint8_t *>(table);
  // Copies the table, so the check does not depend on how long the loader keeps its buffer. Three
  // bytes an entry is right only for GL_RGB with unsigned bytes, which the test verifies
  // separately; 256 entries make 768 bytes.
  colorTableCall.table.assign(bytes, bytes + 3 * width);
}

// Replaces the loader's lookup and answers only when both the extension and the function name
// match. Asking for the right function under a wrong extension therefore gets null, as it would if
// the GL did not offer it.
static GlEntryPoint paletteOffering(const char *extension, const char *name) {
  bool paletted =
      std::string(extension) == "GL_EXT_paletted_texture" && std::string(name) == "glColorTableEXT";
  return paletted ? reinterpret_cast<GlEntryPoint>(recordColorTable) : nullptr;
}

// The parameter says whether mipmaps are built, since the two settings take different upload
// calls.
class PalettedPath : public LoaderTest, public testing::WithParamInterface<bool> {};

TEST_P(PalettedPath, GivesTheColorTableAndUploadsIndicesAsColorIndex8) {
  bool mipmapped = GetParam();
  // Both runs of this test share the recorded call and the list of uploads, so leftovers from the
  // first would spoil the counts of the second.
  colorTableCall = {};
  recordedUploads().clear();
  extensionEntryPointLookup = paletteOffering;
  // Set directly rather than through IMG_NO_MIPMAPS, so the load's flags can stay 0 in both runs
  // and the record keeps its buffers for inspection.
  buildMipmaps = mipmapped;
  Bytes map = rampColorMap();
  LoadOutcome out = loadBytes(colorMappedImage(2, 2, map, {0, 1, 2, 3}).encode(), 0);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(palettedTexturesAvailable, 1);
  EXPECT_EQ(colorTableFunc, reinterpret_cast<PFNGLCOLORTABLEEXTPROC>(recordColorTable));
  ASSERT_EQ(colorTableCall.calls, 1);
  EXPECT_EQ(colorTableCall.target, GLenum(GL_TEXTURE_2D));
  EXPECT_EQ(colorTableCall.internalFormat, GLenum(GL_RGB));
  EXPECT_EQ(colorTableCall.width, 256);
  EXPECT_EQ(colorTableCall.format, GLenum(GL_RGB));
  EXPECT_EQ(colorTableCall.type, GLenum(GL_UNSIGNED_BYTE));
  EXPECT_EQ(Bytes(colorTableCall.table.begin(), colorTableCall.table.begin() + 6),
            (Bytes{0, 255, 0, 0, 254, 1}));
  // The indices stay indices: the record still holds them, one byte a pixel.
  ASSERT_NE(out.record.pixels, nullptr);
  // On the expanding path these bytes would be colours: index 0 would have become 0, 255, 0.
  EXPECT_EQ(Bytes(out.record.pixels, out.record.pixels + 4), (Bytes{0, 1, 2, 3}));
  // Exactly one upload is expected in the mipmapped run as well. ASSERT guards the access to
  // element 0 below.
  ASSERT_EQ(recordedUploads().size(), 1u);
  const UploadCall &upload = recordedUploads()[0];
  EXPECT_EQ(upload.mipmapped, mipmapped);
  EXPECT_EQ(upload.level, 0);
  EXPECT_EQ(upload.internalFormat, GL_COLOR_INDEX8_EXT);
  EXPECT_EQ(upload.format, GLenum(GL_COLOR_INDEX));
  EXPECT_EQ(upload.type, GLenum(GL_UNSIGNED_BYTE));
  EXPECT_EQ(upload.width, 2);
  EXPECT_EQ(upload.height, 2);
  // GL can hold several error flags at once and returns one per call, so the loop runs until none
  // is left. Otherwise a later check of glGetError would see errors from this test.
  while (glGetError() != GL_NO_ERROR) {
    // this GL rejects the paletted upload; the loader does not ask
  }
  // The load ran without IMG_RELEASE, so the buffers belong to the test.
  releaseImage(&out.record);
}

INSTANTIATE_TEST_SUITE_P(MipmappedOrNot, PalettedPath, testing::Values(false, true),
                         NameOfSwitch("one level", "mipmapped"));

// ---- Broken images: the line, the result and how far the stream was read ----

static StoredImage headerOnly(int type, int width, int height, int depth) {
  // Starts from an image with an empty body and then overwrites the type, so a header can declare
  // any type and size without matching pixel data.
  StoredImage image = trueColorImage(width, height, depth, {});
  image.imageType = uint8_t(type);
  return image;
}

// The header followed by body bytes (and trailing bytes that must stay unread).
static Bytes withBody(StoredImage image, size_t bodyBytes, size_t trailing = 64) {
  // Replaces the whole body, including any colour map in it. The trailing bytes make reading too
  // far visible: with bodyBytes at 16, a loader that reads on ends beyond HEADER + 16 instead of
  // stopping at the end of the file.
  image.body.assign(bodyBytes + trailing, 0x5A);
  return image.encode();
}

// Declares a 4 x 2 image whose header has a colour map while the body has no bytes for one.
// bodyBytes is thus the pixel block alone: 8 bytes at 8 bits a pixel, 16 at 16 bits.
static Bytes colorMappedWith(int mapLength, int entryBits, int depth, size_t bodyBytes) {
  StoredImage image = headerOnly(IMAGE_TYPE_COLOR_MAPPED, 4, 2, depth);
  image.colorMapType = 1;
  image.colorMapLength = int16_t(mapLength);
  image.colorMapEntrySize = uint8_t(entryBits);
  return withBody(image, bodyBytes);
}

// count must not exceed the number of bytes, or the range would run past the end of the vector.
static Bytes firstBytes(const Bytes &bytes, size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + long(count));
}

struct FailureCase {
  const char *name;
  Bytes bytes;
  unsigned flags;
  // Only the text before " - vantor.dat" and the newline, which the test appends.
  const char *message; // the line's message part
  long position;       // where the stream stands afterwards
};

static void PrintTo(const FailureCase &c, std::ostream *os) {
  *os << c.name;
}

class LoadFailure : public LoaderTest, public testing::WithParamInterface<FailureCase> {};

// Checks everything a caller can observe of a refused image: one exact line, a result of 0, no
// buffers, no texture, and the place in the stream. The last matters because the next image is
// read from wherever this one left off.
TEST_P(LoadFailure, ReportsReturnsZeroAndStopsWhereItShould) {
  const FailureCase &c = GetParam();
  LoadOutcome out = loadBytes(c.bytes, c.flags);
  EXPECT_EQ(out.output, std::string(c.message) + " - vantor.dat\n");
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.position, c.position);
  // A failure can come after something was already read, as with the image of width 0 whose
  // 768-byte colour map comes first. Those buffers must be gone too, for the caller has nothing to
  // release.
  EXPECT_EQ(out.record.pixels, nullptr);
  EXPECT_EQ(out.record.palette, nullptr);
  EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), 0) << "no texture image";
}

// The luminance flag is included so that a greyscale case fails for its depth and not for lacking
// a greyscale mode.
static const unsigned SLOT_FLAGS = IMG_RELEASE | IMG_GREY_LUMINANCE;
static const long HEADER = IMAGE_HEADER_SIZE;

// Positions show the order of the checks. An unknown type or a bad size stops at the header, while
// a bad depth is reported only after the pixel block is read: 4 x 2 pixels of 16 bits end at
// HEADER + 16. Two negative dimensions have a positive product, so each must be checked by itself.
// 32767 x 32767 pixels of 4 bytes come to 4,294,705,156 bytes, above the 2 GiB limit.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadFailure,
    testing::Values(
        FailureCase{"type 0", withBody(headerOnly(0, 4, 2, 24), 0), SLOT_FLAGS,
                    "Unable to determine image type", HEADER},
        FailureCase{"run-length colour-mapped", withBody(headerOnly(9, 4, 2, 8), 0), SLOT_FLAGS,
                    "Unable to determine image type", HEADER},
        FailureCase{"run-length true colour", withBody(headerOnly(10, 4, 2, 24), 0), SLOT_FLAGS,
                    "Unable to determine image type", HEADER},
        FailureCase{"run-length greyscale", withBody(headerOnly(11, 4, 2, 8), 0), SLOT_FLAGS,
                    "Unable to determine image type", HEADER},
        FailureCase{"type 255", withBody(headerOnly(255, 4, 2, 8), 0), SLOT_FLAGS,
                    "Unable to determine image type", HEADER},
        FailureCase{"true colour 16 bits", withBody(headerOnly(2, 4, 2, 16), 16), SLOT_FLAGS,
                    "Image is too deep", HEADER + 16},
        FailureCase{"true colour 8 bits", withBody(headerOnly(2, 4, 2, 8), 8), SLOT_FLAGS,
                    "Image is too deep", HEADER + 8},
        FailureCase{"true colour 0 bits", withBody(headerOnly(2, 4, 2, 0), 0), SLOT_FLAGS,
                    "Image is too deep", HEADER},
        FailureCase{"greyscale without a greyscale flag", withBody(headerOnly(3, 4, 2, 8), 8),
                    IMG_RELEASE, "Unspecified greyscale mode ", HEADER + 8},
        FailureCase{"greyscale with only meaningless flags", withBody(headerOnly(3, 4, 2, 8), 8),
                    2u | 0x10000u | 0x80000u, "Unspecified greyscale mode ", HEADER + 8},
        FailureCase{"greyscale 16 bits", withBody(headerOnly(3, 4, 2, 16), 16), SLOT_FLAGS,
                    "Greyscale image is not 8 bits per pixel", HEADER + 16},
        // An unusable colour map is not read: the pixel block is read from where it lies.
        FailureCase{"colour map of 255 entries", colorMappedWith(255, 24, 8, 8), SLOT_FLAGS,
                    "Colour map is not 256 entries of 24 bits", HEADER + 8},
        FailureCase{"colour map of 32-bit entries", colorMappedWith(256, 32, 8, 8), SLOT_FLAGS,
                    "Colour map is not 256 entries of 24 bits", HEADER + 8},
        FailureCase{"colour map of -256 entries", colorMappedWith(-256, 24, 8, 8), SLOT_FLAGS,
                    "Colour map is not 256 entries of 24 bits", HEADER + 8},
        FailureCase{"colour-mapped 16-bit pixels", colorMappedWith(256, 24, 16, 16), SLOT_FLAGS,
                    "Colour-mapped image is not 8 bits per pixel", HEADER + 16},
        FailureCase{"width 0", withBody(headerOnly(2, 0, 2, 24), 0), SLOT_FLAGS,
                    "Image width or height is not positive", HEADER},
        FailureCase{"height 32768 reads as negative", withBody(headerOnly(2, 4, -32768, 24), 0),
                    SLOT_FLAGS, "Image width or height is not positive", HEADER},
        FailureCase{"two negative dimensions", withBody(headerOnly(2, -2, -2, 24), 0), SLOT_FLAGS,
                    "Image width or height is not positive", HEADER},
        FailureCase{"colour-mapped of width 0 reads its colour map first",
                    [] {
                      StoredImage image = colorMappedImage(0, 2, rampColorMap(), {});
                      // The ramp is overwritten by filler; only its length of 256 x 3 bytes
                      // matters here. The stream must stop after those 768 bytes and before the 64
                      // trailing ones.
                      return withBody(image, 768);
                    }(),
                    SLOT_FLAGS, "Image width or height is not positive", HEADER + 768},
        // 192 MiB declared by a 1 KiB stream is refused before it is allocated.
        FailureCase{"a block far beyond the stream", withBody(headerOnly(2, 8192, 8192, 24), 900),
                    SLOT_FLAGS, "Image is far larger than the rest of the file", HEADER},
        FailureCase{"a block beyond 2 GiB", withBody(headerOnly(2, 32767, 32767, 32), 0),
                    SLOT_FLAGS, "Image is too large", HEADER},
        FailureCase{"stream ends before the image type",
                    firstBytes(withBody(headerOnly(2, 4, 2, 24), 0), 2), SLOT_FLAGS,
                    "Unable to determine image type", 2},
        FailureCase{"empty stream", Bytes{}, SLOT_FLAGS, "Unable to determine image type", 0}),
    NameOfCase());

// Runs the load in a forked child, because the limit on address space applies to a whole process
// and would hamper the remaining tests. The child sends its printed line back through a pipe and
// its verdict as its exit status.
TEST_F(LoaderTest, OutOfMemoryIsReportedNotCrashed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space cap";
#endif
  // In a child whose address space is capped, a 1.6 GB pixel block cannot be
  // had. The header comes through a pipe, whose size the loader cannot know.
  Bytes bytes = headerOnly(2, 20000, 20000, 32).encode();
  // The first pipe carries the child's standard output to this process, the second the image
  // header to the child.
  int output[2], header[2];
  ASSERT_EQ(pipe(output), 0);
  ASSERT_EQ(pipe(header), 0);
  // The few header bytes fit in the pipe's buffer, so writing them before anyone reads does not
  // block.
  ASSERT_EQ(write(header[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  // Closed before the fork so that no process keeps a write end. Otherwise the child's reads past
  // the header would wait for more data instead of meeting the end of the stream.
  close(header[1]);
  fflush(stdout); // the child must not write out what this process has buffered
  pid_t child = fork();
  if (child == 0) {
    dup2(output[1], 1);
    // Soft and hard limit are both 1 GiB: below the 20000 x 20000 x 4 = 1,600,000,000 bytes
    // requested, which are themselves under the loader's 2 GiB limit. So it is the allocation that
    // fails, not the size check.
    rlimit cap = {size_t(1) << 30, size_t(1) << 30};
    // The stream is opened before the cap takes effect, so that opening it is not what runs out of
    // memory.
    FILE *stream = fdopen(header[0], "rb");
    setrlimit(RLIMIT_AS, &cap);
    ImageRecord record{};
    int result = loadImage(stream, &record, IMG_RELEASE);
    fflush(stdout);
    // _exit skips the exit handlers inherited from the parent, which belong to its test run and GL
    // connection. Status 0 means that the load returned 0, left no pixel buffer and had consumed
    // the whole header.
    _exit(result == 0 && record.pixels == nullptr && fgetc(stream) == EOF ? 0 : 1);
  }
  close(header[0]);
  // While the parent held a write end, the read below would wait forever if the child died without
  // printing.
  close(output[1]);
  // Zeroed and read with one byte to spare, so the text is terminated whatever arrives, even
  // nothing.
  char text[256] = {};
  ssize_t got = read(output[0], text, sizeof text - 1);
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_GT(got, 0);
  EXPECT_STREQ(text, "Out of memory for image - vantor.dat\n");
  // WIFEXITED tells a child that ended by itself from one killed by a signal, which is how a crash
  // would appear.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// ---- Streams that end early: the rest is zero, never old heap contents ----

TEST_F(LoaderTest, PixelBlockCutShortIsZeroFilledAndTheLoadGoesOn) {
  // Leave recognisable garbage in freed heap memory of the block's size first.
  for (int i = 0; i < 8; i++) {
    // 24 bytes are the 4 x 2 pixels of 3 bytes that the image below declares.
    void *dirty = malloc(24);
    memset(dirty, 0xEE, 24);
    free(dirty);
  }
  // Only 5 of the 24 declared bytes are present: one whole pixel and two bytes of the second.
  StoredImage image = trueColorImage(4, 2, 24, {1, 2, 3, 4, 5});
  LoadOutcome out = loadBytes(image.encode(), IMG_RELEASE | IMG_NO_MIPMAPS);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.output, "");
  EXPECT_EQ(out.position, HEADER + 5);
  // The reordering also runs over the zero-filled part. The second pixel is stored as 4, 5 and a
  // missing 0, so it becomes 0, 5, 4, and the other 18 bytes stay 0.
  Bytes expected(24, 0);
  expected[0] = 3, expected[1] = 2, expected[2] = 1; // the whole first pixel
  expected[4] = 5, expected[5] = 4;                  // blue 4, green 5, red missing
  EXPECT_EQ(texels(GL_RGB), expected);
}

TEST_F(LoaderTest, BlockCutShortButNotFarBeyondTheStreamIsStillRead) {
  // 24 MiB declared, 2 MiB present: less than 16 times what is there.
  StoredImage image = trueColorImage(4096, 2048, 24, Bytes(2 << 20, 7));
  // Sixteen times the 2 MiB present is 32 MiB, more than the 24 MiB declared, so the image passes
  // the check that refuses the 192 MiB case in the failure table.
  LoadOutcome out = loadBytes(image.encode(), IMG_RELEASE | IMG_NO_MIPMAPS);
  EXPECT_EQ(out.output, "");
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.position, HEADER + (2 << 20));
  EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), 4096);
}

TEST_F(LoaderTest, ColorMapCutShortLeavesZeroEntriesAndZeroIndices) {
  // The cut leaves entry 0 whole and two bytes of entry 1, and removes the stored indices, both of
  // which were 1.
  Bytes bytes = firstBytes(colorMappedImage(2, 1, rampColorMap(), {1, 1}).encode(), HEADER + 5);
  // Marks entry 1 so that a wrong index would show: had the indices been read as 1, the texels
  // would be 0, 8, 7.
  bytes[HEADER + 3] = 7, bytes[HEADER + 4] = 8; // entry 1 stored blue 7, green 8, red cut off
  LoadOutcome out = loadBytes(bytes, IMG_RELEASE | IMG_NO_MIPMAPS);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.position, HEADER + 5);
  // The indices were never read and so are 0: entry 0 is stored (0, 255, 0).
  EXPECT_EQ(texels(GL_RGB), (Bytes{0, 255, 0, 0, 255, 0}));
}

TEST_F(LoaderTest, HeaderCutInsideAWordKeepsTheHighByteAndLaterFields) {
  // These values stand in for what the record held before. The stream delivers the header up to
  // the low byte of the width, so 0x0300 becomes 0x0305, which is 773, while height and depth stay
  // 1 and 24 instead of the 7 and 8 that were cut off.
  ImageRecord earlier{};
  earlier.width = 0x0300;
  earlier.height = 1;
  earlier.pixelDepth = 24;
  Bytes header = headerOnly(2, 0x0105, 7, 8).encode();
  LoadOutcome out = loadBytes(firstBytes(header, HEADER_WIDTH + 1), IMG_RELEASE, earlier);
  EXPECT_EQ(out.record.width, 0x0305) << "low byte from the stream, high byte kept";
  EXPECT_EQ(out.record.height, 1);
  EXPECT_EQ(out.record.pixelDepth, 24);
  // No pixel byte is left in the stream, yet the load succeeds, as with any block that is cut
  // short by a tolerable amount.
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.position, HEADER_WIDTH + 1);
  EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), 1024) << "GLU scales 773 to a power of two";
}

TEST_F(LoaderTest, NonZeroIdLengthIsReadAsPixelsAndLeavesTheStreamOutOfStep) {
  // The real pixel is 0x10, 0x20, 0x30. The loader takes the first three body bytes, 0xAA, 0xBB,
  // 0x10, and swaps the outer two. The remaining 0x20 and 0x30 would be the start of the next
  // header for a following load.
  StoredImage image = trueColorImage(1, 1, 24, {0xAA, 0xBB, 0x10, 0x20, 0x30});
  image.idLength = 2; // two ID bytes, then the pixel, which the loader takes for ID + pixel
  LoadOutcome out = loadBytes(image.encode(), IMG_RELEASE);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.position, HEADER + 3) << "two bytes of the image are left in the stream";
  EXPECT_EQ(texels(GL_RGB), (Bytes{0x10, 0xBB, 0xAA}));
}

// ---- What `globepack list` says of a file, against what the loader does with it ----

TEST_F(LoaderTest, ListingAgreesWithTheLoaderSlotBySlot) {
  // The fixed seed gives the same files on each run, so the case number in a failure message is
  // enough to find the file again.
  std::mt19937 random(20261218);
  // Each listed value is equally likely, and repeating one raises its share: with 0, 0, 5, 30
  // below, about half of the files are left uncut.
  auto pick = [&](std::initializer_list<int> values) {
    return *(values.begin() + long(random() % values.size()));
  };
  for (int i = 0; i < 1000; i++) {
    std::vector<StoredImage> images(DATA_FILE_IMAGES);
    for (StoredImage &image : images) {
      image.imageType = uint8_t(pick({0, 1, 2, 3, 4, 9, 10, 11, 255}));
      image.width = int16_t(pick({-32768, -3, -1, 0, 1, 2, 3, 5}));
      image.height = int16_t(pick({-2, 0, 1, 2, 4}));
      image.pixelDepth = uint8_t(pick({0, 1, 7, 8, 15, 16, 24, 32, 40}));
      image.colorMapLength = int16_t(pick({0, 255, 256, -256}));
      image.colorMapEntrySize = uint8_t(pick({0, 16, 24, 32}));
      // The body's size is chosen without regard to the declared dimensions. Loads therefore often
      // end inside a later image or short of the next header, and the listing must follow the
      // loader out of step as well.
      image.body.assign(size_t(pick({0, 10, 200, 900})), 0x11);
    }
    Bytes file = joinImages(images);
    file.resize(file.size() - size_t(pick({0, 0, 5, 30}))); // sometimes cut short
    FILE *stream = tmpfile();
    ASSERT_TRUE(file.empty() || fwrite(file.data(), 1, file.size(), stream) == file.size());
    rewind(stream);
    DataFileReport report = inspectDataFile(stream);
    // The inspection has moved the stream, and the loader must start from the same beginning.
    rewind(stream);
    for (int slot = 0; slot < DATA_FILE_IMAGES; slot++) {
      const SlotReport &listed = report.slots[slot];
      // Nothing seeks between slots: each load starts where the previous one stopped, so a
      // disagreement in one slot would carry over to the next. ASSERT stops at the first one.
      ASSERT_EQ(ftell(stream), listed.start) << "case " << i << ", slot " << slot;
      ImageRecord record{};
      testing::internal::CaptureStdout();
      // The slot decides the flags, so the same greyscale image may be accepted in one slot and
      // refused in another if their flags differ.
      int result = loadImage(stream, &record, SLOT_LOAD_FLAGS[slot]);
      std::string output = testing::internal::GetCapturedStdout();
      std::string expected = listed.viewerLine.empty() ? "" : listed.viewerLine + "\n";
      ASSERT_EQ(output, expected) << "case " << i << ", slot " << slot;
      // An empty viewerLine means that the listing predicts success. The comparison turns that
      // into 1 or 0, the loader's two results.
      ASSERT_EQ(result, listed.viewerLine.empty()) << "case " << i << ", slot " << slot;
      ASSERT_EQ(ftell(stream), listed.start + listed.available)
          << "case " << i << ", slot " << slot;
    }
    fclose(stream);
  }
}

// Loads 393,216 bytes at 24 bits and 524,288 at 32 bits. A three-byte pixel can straddle the edge
// between two pieces, and its first and third bytes must still be swapped with each other.
TEST_F(LoaderTest, BlocksLargerThanOneReadPieceAreReorderedAcrossPieceEdges) {
  for (int depth : {24, 32}) {
    int width = 512, height = 256, bytes = depth / 8; // several pieces of the block
    Bytes stored(size_t(width) * height * bytes), expected;
    for (size_t i = 0; i < stored.size(); i++) {
      // The first term alone would repeat every 256 bytes. The second shifts the pattern as i
      // grows, so data misplaced by a multiple of 256 shows too.
      stored[i] = uint8_t(i * 7 + i / 251);
    }
    expected = stored;
    for (size_t i = 0; i < expected.size(); i += size_t(bytes)) {
      // Swaps blue and red; green, and alpha at 32 bits, keep their places.
      std::swap(expected[i], expected[i + 2]);
    }
    LoadOutcome out = loadBytes(trueColorImage(width, height, depth, stored).encode(),
                                IMG_RELEASE | IMG_NO_MIPMAPS);
    ASSERT_EQ(out.result, 1);
    EXPECT_EQ(texels(depth == 24 ? GL_RGB : GL_RGBA), expected) << depth << " bits";
  }
}

// GLU rescales a size that is not a power of two and then reads up to one
// pixel past the image's end; a 1024 x 42 image whose block ended at a page
// boundary crashed it (found by the fuzzer, fuzz/regressions). Every block
// handed over must carry spare zero bytes.
TEST_F(LoaderTest, BlocksHandedToGluEndWithASparePixel) {
  struct Case {
    StoredImage image;
    // Size of a pixel as uploaded, not as stored: the colour-mapped case has one byte a pixel in
    // the stream but is expanded to three.
    int bytesPerPixel;
  };
  // Every size here has a side that is not a power of two, so GLU has to rescale each of them, and
  // the cases cover 3, 4 and 1 bytes a pixel.
  for (const Case &c :
       {Case{solidTrueColor(1024, 42, 1, 2, 3), 3}, Case{trueColorImage(3, 5, 32, Bytes(60, 9)), 4},
        Case{solidGrey(7, 3, 200), 1},
        Case{colorMappedImage(1024, 42, rampColorMap(), Bytes(1024 * 42, 5)), 3}}) {
    recordedUploads().clear();
    // Mipmaps are on, so the block does go to GLU. Without IMG_RELEASE, the recorded pointer is
    // still valid when it is read below.
    LoadOutcome out = loadBytes(c.image.encode(), IMG_GREY_LUMINANCE); // buffers kept
    ASSERT_EQ(out.result, 1);
    ASSERT_EQ(recordedUploads().size(), 1u);
    const UploadCall &upload = recordedUploads()[0];
    size_t size = size_t(upload.width) * size_t(upload.height) * size_t(c.bytesPerPixel);
    const uint8_t *pixels = static_cast<const uint8_t *>(upload.pixels);
    // GLU must have been given the record's own buffer from its start. The size query below needs
    // the address that the allocator returned.
    ASSERT_EQ(pixels, out.record.pixels);
    // For the 1024 x 42 image at 3 bytes a pixel this asks for at least 129,024 + 4 bytes. The
    // allocator may round a block up, so this check alone does not show that the spare bytes were
    // zeroed; the next one looks at their contents.
    EXPECT_GE(malloc_usable_size(out.record.pixels), size + 4);
    EXPECT_EQ(Bytes(pixels + size, pixels + size + 3), Bytes(3, 0)); // the 4th may be a pixel's
    releaseImage(&out.record);
  }
}
