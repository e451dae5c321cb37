// globepack build and what it is given: every mix of what a build stores
// makes a file the viewer loads whole; damaged, odd or oversized images are
// refused in one line, or stored as the colour they hold; and memory stays
// bounded whatever an image declares.
#include <vips/vips8> // before Xlib, whose macros clash with it

#include <gtest/gtest.h>

#include "case_names.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <sys/wait.h>

#include "data_file.h"
#include "process.h"
#include "source_images.h"
#include "test_files.h"
#include "test_images.h"

namespace fs = std::filesystem;
using vips::VImage;

static std::string readBytes(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

static std::string writeBytes(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A TIFF as libvips writes it, 64 x 32, every pixel the given samples, with
// the interpretation that sets its photometric tag.
static std::string tiffOf(const std::string &path, std::vector<double> samples,
                          VipsInterpretation interpretation) {
  VImage::black(64, 32)
      .new_from_image(samples)
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", interpretation))
      .tiffsave(path.c_str());
  return path;
}

// The file with the photometric tag (262) of its first directory set to value.
static std::string withPhotometric(const std::string &tiff, const std::string &path, int value) {
  std::string bytes = readBytes(tiff);
  EXPECT_EQ(bytes.substr(0, 2), "II") << "libvips writes little-endian TIFFs";
  auto word = [&](size_t at) { return uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8; };
  size_t directory = word(4) | size_t(word(6)) << 16;
  bool found = false;
  for (size_t entry = directory + 2; entry < directory + 2 + 12 * word(directory); entry += 12) {
    if (word(entry) == 262) {
      bytes[entry + 8] = char(value);
      bytes[entry + 9] = 0;
      found = true;
    }
  }
  EXPECT_TRUE(found) << "a photometric tag to change";
  return writeBytes(path, bytes);
}

// An RGB TIFF whose photometric tag says photometric instead.
static std::string rgbTiffTagged(const std::string &dir, int photometric) {
  return withPhotometric(tiffOf(dir + "/rgb.tif", {10, 100, 200}, VIPS_INTERPRETATION_sRGB),
                         dir + "/rgb-as-" + std::to_string(photometric) + ".tif", photometric);
}

// The good and the bad images the tests build with, made once.
struct Inputs {
  std::string dir = makeTempDir("inputs");
  std::string map = dir + "/map.png", strip = dir + "/strip.png", jpeg = dir + "/map.jpg";
  std::string svg = dir + "/declares-2000000.svg";
  Inputs() {
    VIPS_INIT("test_globepack_inputs");
    savePng(markedSourceMap(128), map);
    savePng(markedSourceStrip(64, 8), strip);
    saveJpeg(markedSourceMap(1024), jpeg);
    // 135 bytes that declare two million by one million pixels.
    writeBytes(svg, "<svg xmlns='http://www.w3.org/2000/svg' width='2000000' height='1000000'>"
                    "<rect width='100%' height='100%' fill='#3060c0'/></svg>\n");
  }
};

static const Inputs &inputs() {
  static Inputs made;
  return made;
}

// What list says of a file globepack wrote; "" when the viewer loads it whole.
static std::string listProblem(const std::string &file, std::string *listing = nullptr) {
  std::string output, errors;
  int status = runGlobepack({"list", file}, &output, &errors);
  if (listing) {
    *listing = output;
  }
  return status == 0 && output.find("the viewer loads all four images cleanly") != std::string::npos
             ? ""
             : output + errors;
}

// args with the placeholders MAP, JPEG and STRIP (the tables are made
// before the inputs are) replaced by the inputs' paths, and IMAGE by image.
static std::vector<std::string> withInputs(const std::vector<std::string> &args,
                                           const std::string &image = "") {
  std::vector<std::string> out;
  for (const std::string &arg : args) {
    out.push_back(arg == "MAP"     ? inputs().map
                  : arg == "JPEG"  ? inputs().jpeg
                  : arg == "STRIP" ? inputs().strip
                  : arg == "IMAGE" ? image
                                   : arg);
  }
  return out;
}

// ---- Every mix of base format, sun, night, overlays, levels, grid and strip ----

struct Mix {
  const char *name;
  std::vector<std::string> options;
};

static const Mix BASE_FORMATS[] = {{"rgb", {"--base-format", "rgb"}},
                                   {"rgba", {"--base-format", "rgba"}},
                                   {"indexed", {"--base-format", "indexed"}}};
static const Mix SUNS[] = {
    {"no sun", {}},
    {"sun", {"--sun-at", "2026-06-21T06:00:00Z"}},
    {"sun and night", {"--sun-at", "2026-06-21T06:00:00Z", "--night", "JPEG"}}};
static const Mix OVERLAY_ONES[] = {
    {"no overlay one", {}},
    {"overlay one", {"--overlay-one", "JPEG"}},
    {"overlay one levelled", {"--overlay-one", "MAP", "--overlay-one-levels", "auto"}}};
static const Mix OVERLAY_TWOS[] = {
    {"no overlay two", {}},
    {"overlay two levelled", {"--overlay-two", "MAP", "--overlay-two-levels", "2.5"}},
    {"grid", {"--grid", "15"}}};
static const Mix STRIPS[] = {
    {"no strip", {}}, {"strip", {"--strip", "STRIP"}}, {"caption", {"--caption", "The Earth"}}};

struct MixCase {
  std::string name;
  Mix format, sun;
};

static std::vector<MixCase> formatsAndSuns() {
  std::vector<MixCase> cases;
  for (const Mix &format : BASE_FORMATS) {
    for (const Mix &sun : SUNS) {
      cases.push_back({std::string(format.name) + ", " + sun.name, format, sun});
    }
  }
  return cases;
}

static void PrintTo(const MixCase &c, std::ostream *os) {
  *os << c.name;
}

class EveryMix : public testing::TestWithParam<MixCase> {};

// Each format and sun with every overlay one, overlay two and strip: exit 0
// and a file list finds clean, whose base has the depth asked for.
TEST_P(EveryMix, WritesAFileTheViewerLoadsWhole) {
  const MixCase &c = GetParam();
  std::string dir = makeTempDir("every-mix");
  const char *depth = c.format.name == std::string("rgba")      ? "true colour, 128 x 64, 32 bits"
                      : c.format.name == std::string("indexed") ? "colour-mapped, 128 x 64, 8 bits"
                                                                : "true colour, 128 x 64, 24 bits";
  for (const Mix &one : OVERLAY_ONES) {
    for (const Mix &two : OVERLAY_TWOS) {
      for (const Mix &strip : STRIPS) {
        std::string what = std::string(one.name) + ", " + two.name + ", " + strip.name;
        std::string out = dir + "/vantor.dat";
        std::vector<std::string> args = {"build", "-o", out, "--base", inputs().map};
        for (const Mix *part : {&c.format, &c.sun, &one, &two, &strip}) {
          std::vector<std::string> options = withInputs(part->options);
          args.insert(args.end(), options.begin(), options.end());
        }
        std::string errors;
        ASSERT_EQ(runGlobepack(args, nullptr, &errors), 0) << what << ": " << errors;
        EXPECT_EQ(withoutStageLines(errors), "") << what;
        std::string listing;
        EXPECT_EQ(listProblem(out, &listing), "") << what;
        EXPECT_NE(listing.find(std::string("slot 0 base: ") + depth), std::string::npos)
            << what << "\n"
            << listing;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Mixes, EveryMix, testing::ValuesIn(formatsAndSuns()), NameOfCase());

// ---- Images whose samples are laid out oddly ----

// Where an odd image may go: the base in each format, an overlay, the strip.
static const std::vector<std::vector<std::string>> SLOTS_FOR = {
    {"--base", "IMAGE", "--base-format", "rgb"},
    {"--base", "IMAGE", "--base-format", "rgba"},
    {"--base", "IMAGE", "--base-format", "indexed"},
    {"--base", "MAP", "--overlay-one", "IMAGE"},
    {"--base", "MAP", "--strip", "IMAGE"}};

struct OddCase {
  const char *name;
  std::function<std::string(const std::string &dir)> make; // returns the image's path
};

static void PrintTo(const OddCase &c, std::ostream *os) {
  *os << c.name;
}

class OddSamples : public testing::TestWithParam<OddCase> {};

// In every slot: either exit 0 and a clean file, or exit 1 with one line
// naming the image and nothing written. Never a file the viewer misreads.
TEST_P(OddSamples, AreStoredWholeOrRefusedInOneLine) {
  std::string dir = makeTempDir("odd-samples");
  std::string image = GetParam().make(dir), out = dir + "/vantor.dat";
  for (std::vector<std::string> slot : SLOTS_FOR) {
    std::vector<std::string> args = withInputs(slot, image);
    args.insert(args.begin(), {"build", "-o", out});
    fs::remove(out);
    std::string errors;
    int status = runGlobepack(args, nullptr, &errors);
    std::string where;
    for (const std::string &arg : slot) {
      where += arg + " ";
    }
    if (status == 0) {
      EXPECT_EQ(listProblem(out), "") << where;
    } else {
      EXPECT_EQ(status, 1) << where;
      EXPECT_TRUE(std::regex_match(withoutStageLines(errors),
                                   std::regex("globepack: " + image + ": [^\n]+\n")))
          << where << ": " << errors;
      EXPECT_FALSE(fs::exists(out)) << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, OddSamples,
    testing::Values(
        OddCase{"three grey samples",
                [](const std::string &d) {
                  return tiffOf(d + "/grey3.tif", {10, 100, 200}, VIPS_INTERPRETATION_B_W);
                }},
        OddCase{"five samples of RGB",
                [](const std::string &d) {
                  return tiffOf(d + "/rgb5.tif", {10, 100, 200, 30, 40}, VIPS_INTERPRETATION_sRGB);
                }},
        OddCase{"one sample tagged RGB",
                [](const std::string &d) {
                  return withPhotometric(tiffOf(d + "/grey.tif", {90}, VIPS_INTERPRETATION_B_W),
                                         d + "/grey-as-rgb.tif", 2);
                }},
        OddCase{"RGB tagged CMYK", [](const std::string &d) { return rgbTiffTagged(d, 5); }},
        OddCase{"RGB tagged colour-mapped without a map",
                [](const std::string &d) { return rgbTiffTagged(d, 3); }},
        OddCase{"RGB tagged YCbCr", [](const std::string &d) { return rgbTiffTagged(d, 6); }}),
    NameOfCase());

// The first stored pixel of the base of a file globepack wrote.
static std::vector<int> firstBasePixel(const std::string &file) {
  std::string bytes = readBytes(file);
  int depth = uint8_t(bytes.at(HEADER_PIXEL_DEPTH));
  std::vector<int> pixel;
  for (int i = 0; i < depth / 8; i++) {
    pixel.push_back(uint8_t(bytes.at(IMAGE_HEADER_SIZE + i)));
  }
  return pixel;
}

// The colour an odd image holds is what is stored: grey stays grey, and the
// colour and alpha of five samples are the first three and the last.
TEST(OddSamples, KeepTheColourTheyHold) {
  std::string dir = makeTempDir("odd-colour"), out = dir + "/vantor.dat";
  std::string grey = tiffOf(dir + "/grey3.tif", {10, 100, 200}, VIPS_INTERPRETATION_B_W);
  std::string rgb = tiffOf(dir + "/rgb5.tif", {10, 100, 200, 30, 40}, VIPS_INTERPRETATION_sRGB);
  std::string errors;
  ASSERT_EQ(runGlobepack({"build", "-o", out, "--base", grey}, nullptr, &errors), 0) << errors;
  std::vector<int> pixel = firstBasePixel(out);
  ASSERT_EQ(pixel.size(), 3u);
  EXPECT_TRUE(pixel[0] == pixel[1] && pixel[1] == pixel[2])
      << pixel[0] << " " << pixel[1] << " " << pixel[2];
  ASSERT_EQ(
      runGlobepack({"build", "-o", out, "--base", rgb, "--base-format", "rgba"}, nullptr, &errors),
      0)
      << errors;
  EXPECT_EQ(firstBasePixel(out), (std::vector<int>{200, 100, 10, 40})) << "blue, green, red, alpha";
}

// A format libvips reads only from memory (BMP, through ImageMagick) is
// read whole from the open file and stored as it holds: every pixel one colour.
TEST(ReadWhole, ABmpMapIsStored) {
  std::string dir = makeTempDir("bmp"), bmp = dir + "/map.bmp", out = dir + "/vantor.dat";
  const int width = 64, height = 32, rowBytes = width * 3; // rows a multiple of 4 bytes
  auto le = [](uint64_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; i++) {
      text += char(value >> (8 * i));
    }
    return text;
  };
  std::string pixels;
  for (int i = 0; i < width * height; i++) {
    pixels += "\x32\x64\xc8"; // blue, green, red
  }
  writeBytes(bmp, "BM" + le(54 + rowBytes * height, 4) + le(0, 4) + le(54, 4) + le(40, 4) +
                      le(width, 4) + le(height, 4) + le(1, 2) + le(24, 2) + le(0, 4) +
                      le(rowBytes * height, 4) + le(2835, 4) + le(2835, 4) + le(0, 8) + pixels);
  std::string errors;
  ASSERT_EQ(runGlobepack({"build", "-o", out, "--base", bmp}, nullptr, &errors), 0) << errors;
  EXPECT_EQ(listProblem(out), "");
  EXPECT_EQ(firstBasePixel(out), (std::vector<int>{0x32, 0x64, 0xc8}));
}

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#else
#define UNDER_ADDRESS_SANITIZER 0
#endif

static int buildUnderCap(long megabytes, const std::vector<std::string> &args, std::string *errors);

// A pyramidal TIFF is read from the smallest level that covers the stored
// map, as vips thumbnail reads it: the stored base is thumbnail's, sample for
// sample (read from the full page and resampled, it is some way off), and a
// level that does not halve the one before (here the second declaring 60000
// x 30000) makes it no pyramid, read from the first page within 1 GB.
TEST(Pyramid, IsReadFromTheLevelThatCoversTheMap) {
  std::string dir = makeTempDir("pyramid"), tiff = dir + "/pyramid.tif", out = dir + "/vantor.dat";
  vips::VImage noise =
      vips::VImage::gaussnoise(2048, 1024, vips::VImage::option()->set("sigma", 60))
          .cast(VIPS_FORMAT_UCHAR);
  noise.bandjoin(noise.flip(VIPS_DIRECTION_HORIZONTAL))
      .bandjoin(noise.flip(VIPS_DIRECTION_VERTICAL))
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .tiffsave(tiff.c_str(), vips::VImage::option()
                                  ->set("pyramid", true)
                                  ->set("tile", true)
                                  ->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE));
  std::string errors;
  ASSERT_EQ(runGlobepack({"build", "-q", "-o", out, "--base", tiff, "--max-width", "256"}, nullptr,
                         &errors),
            0)
      << errors;
  std::string stored = readBytes(out).substr(18, 256 * 128 * 3); // blue, green, red, south first
  vips::VImage thumbnail =
      vips::VImage::thumbnail(
          tiff.c_str(), 256,
          vips::VImage::option()->set("height", 128)->set("size", VIPS_SIZE_FORCE))
          .flip(VIPS_DIRECTION_VERTICAL);
  size_t size = 0;
  void *memory = thumbnail.write_to_memory(&size);
  ASSERT_EQ(size, stored.size());
  const uint8_t *expected = static_cast<const uint8_t *>(memory);
  double difference = 0;
  for (size_t i = 0; i < size; i += 3) {
    for (int band = 0; band < 3; band++) {
      difference += std::abs(int(uint8_t(stored[i + 2 - band])) - int(expected[i + band]));
    }
  }
  g_free(memory);
  EXPECT_LT(difference / double(size), 0.01) << "mean difference from vips thumbnail";

  // The second page's directory declaring 60000 x 30000.
  std::string bytes = readBytes(tiff);
  ASSERT_NE(tiffDeclaring(bytes, 1, 60000, 30000), bytes);
  writeBytes(tiff, tiffDeclaring(bytes, 1, 60000, 30000));
  errors.clear();
  // (The sanitizer's shadow memory does not fit an address-space limit.)
  auto withCommand = [](const char *command, std::vector<std::string> args) {
    args.insert(args.begin(), command);
    return args;
  };
  std::vector<std::string> again = {"-q", "-o", out, "--base", tiff, "--max-width", "256"};
  EXPECT_EQ(UNDER_ADDRESS_SANITIZER ? runGlobepack(withCommand("build", again), nullptr, &errors)
                                    : buildUnderCap(1024, again, &errors),
            0)
      << errors;
  EXPECT_EQ(errors, "");
  EXPECT_EQ(listProblem(out), "");
}

// ---- Damaged and oversized images: one line, exit 1, the old output kept ----

struct RefusedCase {
  const char *name;
  std::function<std::string(const std::string &dir)> make; // returns the image's path
  std::string reason;                                      // a regular expression
  std::vector<std::string> extra = {};                     // further options
};

static void PrintTo(const RefusedCase &c, std::ostream *os) {
  *os << c.name;
}

class Refused : public testing::TestWithParam<RefusedCase> {};

// As the base and as an overlay after a good base.
TEST_P(Refused, InOneLineNamingTheImage) {
  const RefusedCase &c = GetParam();
  std::string dir = makeTempDir("refused"), out = dir + "/vantor.dat";
  std::string image = c.make(dir);
  for (bool asOverlay : {false, true}) {
    writeBytes(out, "an earlier file");
    std::vector<fs::path> before(fs::directory_iterator(dir), fs::directory_iterator{});
    std::vector<std::string> args = {"build", "-o", out};
    std::vector<std::string> slots =
        asOverlay ? std::vector<std::string>{"--base", inputs().map, "--overlay-two", image}
                  : std::vector<std::string>{"--base", image};
    args.insert(args.end(), slots.begin(), slots.end());
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    std::string output, errors;
    EXPECT_EQ(runGlobepack(args, &output, &errors), 1) << (asOverlay ? "overlay" : "base");
    EXPECT_TRUE(std::regex_match(withoutStageLines(errors),
                                 std::regex("globepack: " + image + ": " + c.reason + "\n")))
        << errors;
    EXPECT_TRUE(readBytes(out) == "an earlier file") << "the earlier output is kept";
    std::vector<fs::path> after(fs::directory_iterator(dir), fs::directory_iterator{});
    EXPECT_EQ(after.size(), before.size()) << "nothing left beside the output";
  }
}

// A JPEG of the marked map with count random bytes written over its middle
// (a few bytes may decode as other blocks without a word: JPEG carries no
// checksum; thousands break its markers).
static std::string jpegWithNoise(const std::string &dir, size_t count) {
  std::string bytes = readBytes(inputs().jpeg);
  std::mt19937 random(17);
  for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + count; i++) {
    bytes[i] = char(random());
  }
  return writeBytes(dir + "/noisy.jpg", bytes);
}

// The marked map as a PNG with one byte of its pixel data changed: its
// checksum no longer matches.
static std::string pngWithBadChecksum(const std::string &dir) {
  std::string bytes = readBytes(inputs().map);
  size_t data = bytes.find("IDAT") + 4;
  bytes[data + 40] = char(bytes[data + 40] ^ 0x55);
  return writeBytes(dir + "/bad-crc.png", bytes);
}

// The marked map as a JPEG (baseline, or progressive) with its frame header
// changed to declare a size; its data is then far too short for it.
static std::string jpegDeclaring(const std::string &dir, int width, int height,
                                 bool progressive = false) {
  std::string source = inputs().jpeg;
  if (progressive) {
    source = dir + "/progressive.jpg";
    VImage::new_from_file(inputs().jpeg.c_str())
        .jpegsave(source.c_str(), VImage::option()->set("interlace", true));
  }
  std::string bytes = readBytes(source);
  size_t frame = bytes.find(progressive ? "\xff\xc2" : "\xff\xc0");
  EXPECT_NE(frame, std::string::npos) << "a frame header";
  bytes[frame + 5] = char(height >> 8);
  bytes[frame + 6] = char(height);
  bytes[frame + 7] = char(width >> 8);
  bytes[frame + 8] = char(width);
  return writeBytes(dir + "/declares.jpg", bytes);
}

// A PNG declaring width x height (grey, or interlaced RGB) whose data is a
// few rows of zeros.
static std::string pngDeclaring(const std::string &dir, int width, int height,
                                bool interlacedRgb = false) {
  VImage::black(64, 32)
      .cast(VIPS_FORMAT_UCHAR)
      .pngsave((dir + "/small.png").c_str(), VImage::option()->set("compression", 0));
  std::string bytes = readBytes(dir + "/small.png");
  size_t header = bytes.find("IHDR") + 4;
  for (int i = 0; i < 4; i++) {
    bytes[header + i] = char(uint32_t(width) >> (24 - 8 * i));
    bytes[header + 4 + i] = char(uint32_t(height) >> (24 - 8 * i));
  }
  if (interlacedRgb) {
    bytes[header + 9] = 2;  // colour type: RGB
    bytes[header + 12] = 1; // Adam7
  }
  // The header's checksum, recomputed so that the size is what fails.
  uint32_t crc = ~0u;
  for (size_t i = header - 4; i < header + 13; i++) {
    crc ^= uint8_t(bytes[i]);
    for (int bit = 0; bit < 8; bit++) {
      crc = (crc >> 1) ^ (0xedb88320u & (0 - (crc & 1)));
    }
  }
  crc = ~crc;
  for (int i = 0; i < 4; i++) {
    bytes[header + 13 + i] = char(crc >> (24 - 8 * i));
  }
  return writeBytes(dir + "/declares.png", bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Images, Refused,
    testing::Values(
        RefusedCase{"a JPEG with 3000 random bytes in its middle",
                    [](const std::string &d) { return jpegWithNoise(d, 3000); },
                    "VipsJpeg: Corrupt JPEG data.*"},
        RefusedCase{"a PNG whose checksum does not match", pngWithBadChecksum, ".*libpng.*"},
        RefusedCase{"a JPEG declaring 30000 x 15000 on a few kilobytes",
                    [](const std::string &d) { return jpegDeclaring(d, 30000, 15000); },
                    "VipsJpeg: .*"},
        RefusedCase{"a progressive JPEG declaring 60000 x 30000",
                    [](const std::string &d) { return jpegDeclaring(d, 60000, 30000, true); },
                    "a progressive JPEG this large needs more memory to decode than JPEGMEM "
                    "allows \\(2000M unless set\\)"},
        RefusedCase{"a JPEG declaring 65500 x 65500",
                    [](const std::string &d) { return jpegDeclaring(d, 65500, 65500); },
                    "declares 65500 x 65500 pixels, more than the 3732480000 that "
                    "--max-input-pixels allows"},
        RefusedCase{"a PNG declaring 100000 x 50000",
                    [](const std::string &d) { return pngDeclaring(d, 100000, 50000); },
                    "declares 100000 x 50000 pixels, more than the 3732480000 that "
                    "--max-input-pixels allows"},
        RefusedCase{"an interlaced PNG too large to decode whole",
                    [](const std::string &d) { return pngDeclaring(d, 30000, 30000, true); },
                    "is an interlaced PNG, decoded whole: its 2574 MB are more than the 2000 MB "
                    "allowed"},
        RefusedCase{"a map over a lowered limit",
                    [](const std::string &) { return inputs().map; },
                    "declares 128 x 64 pixels, more than the 8191 that --max-input-pixels allows",
                    {"--max-input-pixels", "8191"}},
        RefusedCase{"a vector image drawn larger than the limit",
                    [](const std::string &) { return inputs().svg; },
                    "would be drawn at [0-9]+ pixels to fill 4096 x 2048, more than the 1000000 "
                    "that --max-input-pixels allows",
                    {"--max-input-pixels", "1000000"}}),
    NameOfCase());

TEST(InputLimit, IsLiftedByTheOptionAndRefusesNonsense) {
  std::string dir = makeTempDir("input-limit"), out = dir + "/vantor.dat", errors;
  EXPECT_EQ(runGlobepack({"build", "-o", out, "--base", inputs().map, "--max-input-pixels", "8192"},
                         nullptr, &errors),
            0)
      << "128 x 64 is 8192 pixels: " << errors;
  for (const char *value : {"0", "-5", "1.5", "lots"}) {
    errors.clear();
    EXPECT_EQ(
        runGlobepack({"build", "-o", out, "--base", inputs().map, "--max-input-pixels", value},
                     nullptr, &errors),
        1);
    EXPECT_TRUE(std::regex_match(
        errors, std::regex("globepack: --max-input-pixels " + std::string(value) + ": .+\n")))
        << errors;
  }
}

// ---- Opening and writing ----

// Each input is opened by its name once; libvips reads the open file, so a
// name that comes to mean another file meanwhile changes nothing.
TEST(Opening, EachInputIsOpenedOnce) {
  std::string dir = makeTempDir("opened-once"), out = dir + "/vantor.dat";
  std::string base = dir + "/base.jpg", overlay = dir + "/overlay.png", night = dir + "/night.jpg";
  fs::copy_file(inputs().jpeg, base);
  fs::copy_file(inputs().jpeg, night);
  fs::copy_file(inputs().map, overlay);
  std::string trace = dir + "/trace", output, errors;
  int status = runCommand({"strace", "-f", "-e", "trace=open,openat,openat2", "-o", trace,
                           globepackPath(), "build", "-o", out, "--base", base, "--night", night,
                           "--sun-at", "2026-06-21T06:00:00Z", "--overlay-one", overlay},
                          &output, ".", &errors,
                          {"ASAN_OPTIONS=detect_leaks=0"}); // LeakSanitizer cannot run traced
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << errors;
  std::string calls = readBytes(trace);
  for (const std::string &input : {base, night, overlay}) {
    size_t opens = 0;
    for (size_t at = calls.find("\"" + input + "\""); at != std::string::npos;
         at = calls.find("\"" + input + "\"", at + 1)) {
      opens++;
    }
    EXPECT_EQ(opens, 1u) << input << "\n" << calls;
  }
}

// The writer holds every header against its pixel block: a file the viewer
// would misread is never written, whatever made it.
TEST(Writer, NeverWritesAFileTheViewerWouldMisread) {
  struct Case {
    const char *name;
    StoredImage base;
    std::string problem;
  };
  StoredImage shortBlock = solidTrueColor(4, 2, 1, 2, 3); // 24-bit pixels under a 32-bit header
  shortBlock.pixelDepth = 32;
  StoredImage longBlock = solidTrueColor(4, 2, 1, 2, 3); // a pixel more than the header says
  longBlock.body.insert(longBlock.body.end(), 3, 0);
  std::string dir = makeTempDir("writer"), out = dir + "/vantor.dat";
  for (const Case &c :
       {Case{"pixels short of the header", shortBlock, "slot [01] \\(.*\\): .+"},
        Case{"pixels beyond the header", longBlock, "slot [1-3] \\(.*\\): .+"},
        Case{"a grey base", solidGrey(4, 2, 9), "slot 0 \\(base\\): the viewer refuses it: .*"}}) {
    std::string reason =
        writeDataFile(resolveOutput(out, {}),
                      {c.base, solidGrey(4, 2, 9), solidGrey(4, 2, 9), solidGrey(4, 2, 9)});
    EXPECT_TRUE(std::regex_match(
        reason, std::regex("not written, the viewer would misread it: " + c.problem)))
        << c.name << ": " << reason;
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
  EXPECT_EQ(
      writeDataFile(resolveOutput(out, {}), {solidTrueColor(4, 2, 1, 2, 3), solidGrey(4, 2, 9),
                                             solidGrey(4, 2, 9), solidGrey(4, 2, 9)}),
      "");
  EXPECT_EQ(listProblem(out), "");
}

// ---- Memory ----

// Runs a build with its address space limited to megabytes (setrlimit
// RLIMIT_AS in the child, by the shell's ulimit); its wait status.
static int buildUnderCap(long megabytes, const std::vector<std::string> &args,
                         std::string *errors) {
  std::vector<std::string> argv = {
      "/bin/sh", "-c", "ulimit -v " + std::to_string(megabytes * 1024) + " && exec \"$0\" \"$@\"",
      globepackPath(), "build"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  return runCommand(argv, &output, ".", errors);
}

// A vector image is drawn at the stored size: two million by one million
// declared pixels build in the room of a small map.
TEST(Memory, AVectorImageIsDrawnAtTheStoredSize) {
  if (UNDER_ADDRESS_SANITIZER) {
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
  }
  std::string dir = makeTempDir("vector"), out = dir + "/vantor.dat";
  // At 256 wide the scale is below the least libvips draws at (1/1000): it
  // draws at that, 2000 x 1000, and resamples.
  for (const char *width : {"4096", "256"}) {
    std::string errors;
    int status =
        buildUnderCap(600, {"-o", out, "--base", inputs().svg, "--max-width", width}, &errors);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << errors;
    EXPECT_EQ(withoutStageLines(errors), "") << width;
    std::string listing;
    EXPECT_EQ(listProblem(out, &listing), "");
    EXPECT_NE(listing.find("slot 0 base: true colour, " + std::string(width) + " x " +
                           std::to_string(std::stoi(width) / 2) + ", 24 bits"),
              std::string::npos)
        << listing;
  }
}

// The bound a build's memory keeps to, as the README states it: three bytes
// for each byte stored, and 384 MB for the program, its libraries, threads
// and libvips' buffers. An 8192-wide base and two aligned overlays store
// 168 MB; under any smaller limit the build fails in one line, never by a
// signal, and leaves nothing.
TEST(Memory, ABuildKeepsToItsBoundAndFailsCleanlyBelowIt) {
  if (UNDER_ADDRESS_SANITIZER) {
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
  }
  std::string dir = makeTempDir("memory-bound"), out = dir + "/vantor.dat";
  std::string map = dir + "/map-8192.png";
  savePng(markedSourceMap(8192), map);
  std::vector<std::string> args = {
      "-o", out, "--base", map, "--overlay-one", map, "--overlay-two", map, "--max-width", "8192"};
  double stored = 8192.0 * 4096 * 3 + 2 * 8192.0 * 4096;
  long bound = long(3 * stored / (1 << 20)) + 384;
  std::string errors;
  int status = buildUnderCap(bound, args, &errors);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "under " << bound << " MB: " << status << " " << errors;
  EXPECT_EQ(listProblem(out), "");
  // Below some cap the dynamic loader cannot even map the libraries (GDAL's
  // and theirs take about 200 MB of address space), and no build starts:
  // the smallest cap tried is the least a build of a tiny map runs under.
  std::string tinyDir = makeTempDir("memory-bound-tiny");
  std::string tiny = tinyDir + "/tiny.png", tinyOut = tinyDir + "/tiny.dat";
  savePng(markedSourceMap(16), tiny);
  long startable = 128;
  while (startable < bound &&
         buildUnderCap(startable, {"-o", tinyOut, "--base", tiny}, &errors) != 0) {
    startable += 16;
  }
  fs::remove(tinyOut);
  errors.clear();
  for (long cap : {bound * 3 / 4, bound / 2, bound / 3, std::max(bound / 5, startable)}) {
    fs::remove(out);
    errors.clear();
    status = buildUnderCap(cap, args, &errors);
    ASSERT_TRUE(WIFEXITED(status))
        << "under " << cap << " MB, ended by signal " << WTERMSIG(status) << ": " << errors;
    if (WEXITSTATUS(status) == 0) {
      EXPECT_EQ(listProblem(out), "") << "under " << cap << " MB";
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_TRUE(
          std::regex_match(withoutStageLines(errors), std::regex("globepack: [^\n]+: [^\n]+\n")))
          << "under " << cap << " MB: " << errors;
      EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
              WEXITSTATUS(status) == 0 ? 2 : 1)
        << "no temporary left under " << cap << " MB";
  }
}

// libimagequant's leak in Debian 12 is suppressed, and only it: the indexed
// build of a 4096-wide map exits 0 under the sanitizers, and what the
// suppressions hide is that leak's two row buffers.
TEST(Memory, AnIndexedWideMapIsCleanUnderTheSanitizers) {
  std::string dir = makeTempDir("indexed-wide"), out = dir + "/vantor.dat";
  std::string map = dir + "/map-4096.png";
  savePng(markedSourceMap(4096), map);
  std::string output, errors;
  int status =
      runCommand({globepackPath(), "build", "-o", out, "--base", map, "--base-format", "indexed"},
                 &output, ".", &errors, {"LSAN_OPTIONS=print_suppressions=1"});
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << errors;
  EXPECT_EQ(listProblem(out), "");
  if (UNDER_ADDRESS_SANITIZER) {
    // LeakSanitizer's tally: "count bytes template" for each rule that hid something.
    size_t tally = errors.find("Suppressions used:");
    ASSERT_NE(tally, std::string::npos) << errors;
    std::istringstream lines(errors.substr(tally));
    int hidden = 0;
    for (std::string line; std::getline(lines, line);) {
      std::smatch rule;
      if (std::regex_match(line, rule, std::regex(" +([0-9]+) +[0-9]+ (.+)"))) {
        EXPECT_TRUE(rule[2] == "liq_histogram_add_image" || rule[2] == "liq_image_create_rgba")
            << errors;
        hidden += std::stoi(rule[1]);
      }
    }
    EXPECT_GE(hidden, 1) << errors;
    EXPECT_LE(hidden, 2) << errors;
  } else {
    EXPECT_EQ(withoutStageLines(errors), "");
  }
}
