// globepack build and the images people hold: colours as their profiles
// say, held against libvips' own conversion of the same file; photos turned
// upright by their EXIF orientation; and every format this libvips writes
// read back as vips thumbnail reads it.
#include <vips/vips8>

#include <gtest/gtest.h>

#include "case_names.h"

#include <cstdio>
#include <functional>

#include "image_layout.h"
#include "process.h"
#include "source_images.h"
#include "test_files.h"

using vips::VImage;

// An 8-bit image of its own copy of size bytes at data.
static VImage imageCopied(const char *data, size_t size, int width, int height, int bands) {
  return VImage::new_from_memory(const_cast<char *>(data), size, width, height, bands,
                                 VIPS_FORMAT_UCHAR)
      .copy_memory();
}

static const std::string PROFILES = "/usr/share/color/icc";
static const std::string ADOBE_RGB = PROFILES + "/compatibleWithAdobeRGB1998.icc";
static const std::string PRO_PHOTO = PROFILES + "/colord/ProPhotoRGB.icc";
static const std::string GREY_PROFILE = PROFILES + "/Gray.icc";

// A 512 x 256 map of many colours, saturated ones among them: stored at its
// own size, so that what is compared is the colour and not the resampling.
static VImage colourfulMap() {
  VImage xy = VImage::xyz(512, 256);
  VImage x = xy.extract_band(0), y = xy.extract_band(1);
  // L from dark to light down the map, hue round the map, chroma to the edge
  // of what sRGB holds and beyond (clipped there).
  VImage lch =
      (y * (80.0 / 256) + 10).bandjoin((x % 128) * (110.0 / 128)).bandjoin(x * (360.0 / 512));
  return lch.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_LCH))
      .colourspace(VIPS_INTERPRETATION_sRGB)
      .cast(VIPS_FORMAT_UCHAR);
}

// The stored base of a data file (24-bit), red, green, blue, north up.
static VImage storedBase(const std::string &file) {
  std::string bytes = readText(file);
  EXPECT_GT(bytes.size(), size_t(IMAGE_HEADER_SIZE));
  const uint8_t *header = reinterpret_cast<const uint8_t *>(bytes.data());
  int width = header[HEADER_WIDTH] | header[HEADER_WIDTH + 1] << 8;
  int height = header[HEADER_WIDTH + 2] | header[HEADER_WIDTH + 3] << 8;
  EXPECT_EQ(header[HEADER_PIXEL_DEPTH], 24);
  size_t size = size_t(width) * height * 3;
  EXPECT_GE(bytes.size(), IMAGE_HEADER_SIZE + size);
  VImage bgr = imageCopied(bytes.data() + IMAGE_HEADER_SIZE, size, width, height, 3);
  return bgr.extract_band(2)
      .bandjoin(bgr.extract_band(1))
      .bandjoin(bgr.extract_band(0))
      .flip(VIPS_DIRECTION_VERTICAL)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .copy_memory();
}

// The mean CIE76 colour difference of two sRGB images of one size.
static double meanDeltaE(const VImage &a, const VImage &b) {
  return a.colourspace(VIPS_INTERPRETATION_LAB).dE76(b.colourspace(VIPS_INTERPRETATION_LAB)).avg();
}

// The base globepack stores for image, or a failure with its words.
static VImage builtBase(const std::string &image, const std::vector<std::string> &more = {}) {
  std::string dir = makeTempDir("colour-build"), out = dir + "/vantor.dat", errors;
  std::vector<std::string> args = {"build", "-o", out, "--base", image};
  args.insert(args.end(), more.begin(), more.end());
  int status = runGlobepack(args, nullptr, &errors);
  EXPECT_EQ(status, 0) << image << ": " << errors;
  return status == 0 ? storedBase(out) : VImage::black(1, 1);
}

static int freeProfile(void *profile, void *) {
  g_free(profile);
  return 0;
}

static VImage withProfile(VImage image, const std::string &profile) {
  VImage tagged = image.copy();
  std::string bytes = readText(profile);
  EXPECT_FALSE(bytes.empty()) << profile;
  // The image frees its own copy of the profile.
  void *copy = g_memdup2(bytes.data(), bytes.size());
  tagged.set(VIPS_META_ICC_NAME, freeProfile, copy, bytes.size());
  return tagged;
}

// ---- Colours by the image's own profile ----

struct ColourCase {
  std::string name;
  // Writes the input into dir from the sRGB map; returns its path.
  std::function<std::string(const VImage &srgb, const std::string &dir)> make;
  // libvips' own 8-bit sRGB of the file.
  std::function<VImage(const std::string &path)> reference;
};

static void PrintTo(const ColourCase &c, std::ostream *os) {
  *os << c.name;
}

static VImage transformedBy(const std::string &path, const char *inputProfile = "srgb") {
  return VImage::new_from_file(path.c_str())
      .icc_transform("srgb",
                     VImage::option()->set("embedded", true)->set("input_profile", inputProfile));
}

static VImage thumbnailOf(const std::string &path) {
  return VImage::thumbnail(path.c_str(), 512,
                           VImage::option()->set("height", 256)->set("size", VIPS_SIZE_FORCE));
}

// Saves the map converted to profile (embedded), with save's options.
static std::string convertedTo(const VImage &srgb, const std::string &profile,
                               const std::string &path, int depth = 8) {
  srgb.icc_transform(profile.c_str(),
                     VImage::option()->set("input_profile", "srgb")->set("depth", depth))
      .write_to_file(path.c_str());
  return path;
}

class TrueColours : public testing::TestWithParam<ColourCase> {};

TEST_P(TrueColours, MatchLibvipsOwnConversion) {
  const ColourCase &c = GetParam();
  VIPS_INIT("test_globepack_colour");
  std::string dir = makeTempDir("colour");
  std::string input = c.make(colourfulMap(), dir);
  VImage reference = c.reference(input);
  VImage stored = builtBase(input);
  ASSERT_EQ(stored.width(), 512);
  ASSERT_EQ(stored.height(), 256);
  double deltaE = meanDeltaE(stored, reference.colourspace(VIPS_INTERPRETATION_sRGB));
  std::printf("%s: mean dE76 %.3f from libvips' conversion\n", c.name.c_str(), deltaE);
  EXPECT_LE(deltaE, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, TrueColours,
    testing::Values(
        ColourCase{"untagged sRGB JPEG",
                   [](const VImage &m, const std::string &d) {
                     m.jpegsave((d + "/map.jpg").c_str(), VImage::option()->set("Q", 95));
                     return d + "/map.jpg";
                   },
                   [](const std::string &p) { return VImage::new_from_file(p.c_str()); }},
        ColourCase{"Adobe RGB JPEG",
                   [](const VImage &m, const std::string &d) {
                     return convertedTo(m, ADOBE_RGB, d + "/adobe.jpg[Q=95]"), d + "/adobe.jpg";
                   },
                   [](const std::string &p) { return transformedBy(p); }},
        ColourCase{"ProPhoto 8-bit PNG",
                   [](const VImage &m, const std::string &d) {
                     return convertedTo(m, PRO_PHOTO, d + "/prophoto.png");
                   },
                   [](const std::string &p) { return transformedBy(p); }},
        ColourCase{"ProPhoto 16-bit TIFF",
                   [](const VImage &m, const std::string &d) {
                     return convertedTo(m, PRO_PHOTO, d + "/prophoto16.tif", 16);
                   },
                   [](const std::string &p) { return transformedBy(p); }},
        ColourCase{"CMYK JPEG with its profile",
                   [](const VImage &m, const std::string &d) {
                     return convertedTo(m, "cmyk", d + "/cmyk.jpg[Q=95]"), d + "/cmyk.jpg";
                   },
                   [](const std::string &p) { return transformedBy(p, "cmyk"); }},
        ColourCase{"CMYK JPEG without a profile",
                   [](const VImage &m, const std::string &d) {
                     convertedTo(m, "cmyk", d + "/cmyk.tif");
                     VImage::new_from_file((d + "/cmyk.tif").c_str())
                         .jpegsave((d + "/bare.jpg").c_str(),
                                   VImage::option()->set("Q", 95)->set("strip", true));
                     return d + "/bare.jpg";
                   },
                   [](const std::string &p) { return transformedBy(p, "cmyk"); }},
        ColourCase{"grey PNG with a grey profile",
                   [](const VImage &m, const std::string &d) {
                     withProfile(m.colourspace(VIPS_INTERPRETATION_B_W), GREY_PROFILE)
                         .pngsave((d + "/grey.png").c_str());
                     return d + "/grey.png";
                   },
                   [](const std::string &p) { return transformedBy(p); }},
        ColourCase{
            "Radiance HDR",
            [](const VImage &m, const std::string &d) {
              m.colourspace(VIPS_INTERPRETATION_scRGB).write_to_file((d + "/map.hdr").c_str());
              return d + "/map.hdr";
            },
            thumbnailOf},
        ColourCase{"FITS",
                   [](const VImage &m, const std::string &d) {
                     m.write_to_file((d + "/map.fits").c_str());
                     return d + "/map.fits";
                   },
                   thumbnailOf},
        ColourCase{"libvips file of scRGB floats",
                   [](const VImage &m, const std::string &d) {
                     m.colourspace(VIPS_INTERPRETATION_scRGB).write_to_file((d + "/map.v").c_str());
                     return d + "/map.v";
                   },
                   thumbnailOf},
        ColourCase{"16-bit RGB PNG without a profile",
                   [](const VImage &m, const std::string &d) {
                     m.colourspace(VIPS_INTERPRETATION_RGB16).pngsave((d + "/map16.png").c_str());
                     return d + "/map16.png";
                   },
                   thumbnailOf}),
    NameOfCase());

// An untagged sRGB PNG is stored exactly as it holds, and one tagged with
// libvips' own sRGB the same: no conversion rounds them.
TEST(TrueColours, UntaggedSrgbIsStoredExactly) {
  VIPS_INIT("test_globepack_colour");
  std::string dir = makeTempDir("colour-exact");
  VImage map = colourfulMap();
  map.pngsave((dir + "/plain.png").c_str());
  VImage builtin = map.icc_transform("srgb", VImage::option()->set("input_profile", "srgb"));
  ASSERT_NE(builtin.get_typeof(VIPS_META_ICC_NAME), 0u) << "libvips embeds the profile it used";
  builtin.pngsave((dir + "/tagged.png").c_str());
  for (const char *name : {"/plain.png", "/tagged.png"}) {
    VImage stored = builtBase(dir + name);
    EXPECT_EQ((stored - map).abs().max(), 0) << name;
  }
}

// A grey image with a grey profile stays grey in every sample of the base,
// and an overlay takes its luminance from the sRGB result.
TEST(TrueColours, GreyStaysGreyAndOverlaysTakeSrgbLuminance) {
  VIPS_INIT("test_globepack_colour");
  std::string dir = makeTempDir("colour-grey"), out = dir + "/vantor.dat";
  std::string grey = dir + "/grey.png", adobe = dir + "/adobe.png";
  withProfile(colourfulMap().colourspace(VIPS_INTERPRETATION_B_W), GREY_PROFILE)
      .pngsave(grey.c_str());
  VImage stored = builtBase(grey);
  EXPECT_EQ((stored.extract_band(0) - stored.extract_band(1)).abs().max(), 0);
  EXPECT_EQ((stored.extract_band(1) - stored.extract_band(2)).abs().max(), 0);

  convertedTo(colourfulMap(), ADOBE_RGB, adobe);
  std::string errors;
  ASSERT_EQ(
      runGlobepack({"build", "-o", out, "--base", adobe, "--overlay-one", adobe, "--no-align"},
                   nullptr, &errors),
      0)
      << errors;
  std::string bytes = readText(out);
  size_t overlayAt = IMAGE_HEADER_SIZE + 512 * 256 * 3;
  ASSERT_GE(bytes.size(), overlayAt + IMAGE_HEADER_SIZE + 512 * 256);
  VImage overlay = imageCopied(bytes.data() + overlayAt + IMAGE_HEADER_SIZE, 512 * 256, 512, 256, 1)
                       .flip(VIPS_DIRECTION_VERTICAL);
  VImage luminance = transformedBy(adobe).colourspace(VIPS_INTERPRETATION_B_W);
  VImage untransformed = VImage::new_from_file(adobe.c_str()).colourspace(VIPS_INTERPRETATION_B_W);
  double fromSrgb = (overlay - luminance).abs().avg();
  EXPECT_LE(fromSrgb, 0.6);
  EXPECT_GT((overlay - untransformed).abs().avg(), fromSrgb + 1) << "the fixture shows the fault";
}

// ---- The right way up ----

class Orientation : public testing::TestWithParam<int> {};

// The eight ways a camera stores a picture: each stored map is the upright
// one, whole, with no word about its shape.
TEST_P(Orientation, IsAppliedBeforeAnythingElse) {
  VIPS_INIT("test_globepack_colour");
  int orientation = GetParam();
  std::string dir = makeTempDir("orientation");
  VImage upright = colourfulMap();
  // The pixels a camera stores for this orientation: whichever of the eight
  // turns and mirrors of the map libvips' autorot puts upright.
  std::vector<VImage> turns;
  for (VImage base : {upright, upright.flip(VIPS_DIRECTION_HORIZONTAL)}) {
    for (VipsAngle angle : {VIPS_ANGLE_D0, VIPS_ANGLE_D90, VIPS_ANGLE_D180, VIPS_ANGLE_D270}) {
      turns.push_back(base.rot(angle));
    }
  }
  std::string photo = dir + "/photo.jpg";
  bool found = false;
  for (VImage &turned : turns) {
    VImage tagged = turned.copy();
    tagged.set(VIPS_META_ORIENTATION, orientation);
    VImage shown = tagged.autorot();
    if (shown.width() == 512 && (shown - upright).abs().max() == 0) {
      tagged.jpegsave(photo.c_str(), VImage::option()->set("Q", 95));
      found = true;
      break;
    }
  }
  ASSERT_TRUE(found);
  ASSERT_EQ(VImage::new_from_file(photo.c_str()).get_int(VIPS_META_ORIENTATION), orientation);
  std::string out = dir + "/vantor.dat", errors;
  ASSERT_EQ(runGlobepack({"build", "-o", out, "--base", photo}, nullptr, &errors), 0) << errors;
  EXPECT_EQ(errors.find("not 2:1"), std::string::npos) << errors;
  VImage stored = storedBase(out);
  ASSERT_EQ(stored.width(), 512);
  ASSERT_EQ(stored.height(), 256);
  double deltaE = meanDeltaE(stored, upright);
  EXPECT_LE(deltaE, 1.5) << "orientation " << orientation;
}

INSTANTIATE_TEST_SUITE_P(Exif, Orientation, testing::Range(1, 9),
                         [](const testing::TestParamInfo<int> &info) {
                           return "orientation_" + std::to_string(info.param);
                         });

// ---- Every format this libvips reads ----

struct FormatCase {
  std::string name;
  std::string suffix; // the file name's ending, by which vips copy writes it
};

static void PrintTo(const FormatCase &c, std::ostream *os) {
  *os << c.name;
}

class Formats : public testing::TestWithParam<FormatCase> {};

// Each written by libvips from one map and read back as vips thumbnail reads it.
TEST_P(Formats, AreReadAsVipsThumbnailReadsThem) {
  const FormatCase &c = GetParam();
  VIPS_INIT("test_globepack_colour");
  std::string dir = makeTempDir("format");
  // Written by the vips program, as a user would: the encoders' own
  // allocations (x265's among them) stay out of this process.
  std::string png = dir + "/source.png", file = dir + "/map" + c.suffix, output;
  colourfulMap().pngsave(png.c_str());
  ASSERT_EQ(runCommand({"vips", "copy", png, file}, &output), 0) << output;
  VImage stored = builtBase(file);
  ASSERT_EQ(stored.width(), 512);
  double deltaE = meanDeltaE(stored, thumbnailOf(file).colourspace(VIPS_INTERPRETATION_sRGB));
  std::printf("%s: mean dE76 %.3f from vips thumbnail\n", c.name.c_str(), deltaE);
  EXPECT_LE(deltaE, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Loaders, Formats,
                         testing::Values(FormatCase{"JPEG", ".jpg"}, FormatCase{"PNG", ".png"},
                                         FormatCase{"WebP", ".webp"}, FormatCase{"TIFF", ".tif"},
                                         FormatCase{"GIF", ".gif"}, FormatCase{"AVIF", ".avif"},
                                         FormatCase{"HEIF", ".heic"},
                                         FormatCase{"JPEG 2000", ".jp2"},
                                         FormatCase{"JPEG XL", ".jxl"}, FormatCase{"FITS", ".fits"},
                                         FormatCase{"libvips format", ".v"},
                                         FormatCase{"PPM", ".ppm"}, FormatCase{"Radiance", ".hdr"},
                                         FormatCase{"BMP through ImageMagick", ".bmp"}),
                         NameOfCase());
