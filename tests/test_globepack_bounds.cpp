// Small hostile files that declare far more than they hold, given to
// globepack under an address-space limit of 4 GB or less: each is refused in
// one line naming the file, before it is decoded or read whole, never by a
// signal.
#include <vips/vips8>

#include <gtest/gtest.h>

#include "case_names.h"

#include <functional>
#include <sys/wait.h>
#include <zlib.h>

#include "process.h"
#include "source_images.h"
#include "test_files.h"

using vips::VImage;

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#else
#define UNDER_ADDRESS_SANITIZER 0
#endif

struct HostileCase {
  std::string name;
  // Writes the file into dir; returns the globepack arguments that read it
  // (OUT for the output).
  std::function<std::vector<std::string>(const std::string &dir)> make;
  std::string reason;  // what the one line says, after the file's name
  long limitMb = 4096; // the address space it runs in
};

static void PrintTo(const HostileCase &c, std::ostream *os) {
  *os << c.name;
}

static void writeFile(const std::string &path, const std::string &bytes) {
  FILE *file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  fclose(file);
}

// A GIF of a few bytes whose screen and only frame declare width x height.
static std::string gifDeclaring(const std::string &dir, int width, int height) {
  std::string path = dir + "/declares.gif";
  VImage::black(16, 16).gifsave(path.c_str());
  std::string bytes = readText(path);
  auto put = [&](size_t at, int value) {
    bytes[at] = char(value & 0xff);
    bytes[at + 1] = char(value >> 8);
  };
  put(6, width);
  put(8, height);
  size_t frame = bytes.find('\x2c', 13); // the image descriptor, after the colour table
  EXPECT_NE(frame, std::string::npos);
  put(frame + 5, width);
  put(frame + 7, height);
  writeFile(path, bytes);
  return path;
}

// An SVG drawing one embedded PNG, the PNG given as bytes.
static std::string svgEmbedding(const std::string &dir, const std::string &png) {
  gchar *base64 = g_base64_encode(reinterpret_cast<const guchar *>(png.data()), png.size());
  std::string path = dir + "/embeds.svg";
  writeFile(path, std::string("<svg xmlns='http://www.w3.org/2000/svg' "
                              "xmlns:xlink='http://www.w3.org/1999/xlink' width='200' "
                              "height='100'><image width='200' height='100' "
                              "xlink:href='data:image/png;base64,") +
                      base64 + "'/></svg>\n");
  g_free(base64);
  return path;
}

// A PNG's first bytes, up to its header chunk, declaring width x height:
// enough for any reader to say how large it is.
static std::string pngHeaderDeclaring(int width, int height) {
  void *buffer = nullptr;
  size_t size = 0;
  VImage::black(16, 8).write_to_buffer(".png", &buffer, &size);
  std::string png(static_cast<char *>(buffer), size);
  g_free(buffer);
  auto put32 = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) {
      png[at + i] = char(value >> (24 - 8 * i));
    }
  };
  put32(16, uint32_t(width));
  put32(20, uint32_t(height));
  // The header chunk's checksum, over its type and data.
  put32(29, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(png.data() + 12), 17)));
  return png;
}

// A compact form's header and first part's header, counting parts, that
// part claiming stored bytes; the file then runs on in zeros (sparse) to
// megabytes in all.
static std::string compactFormDeclaring(const std::string &dir, uint32_t parts, uint32_t stored,
                                        long long megabytes) {
  std::string bytes = "\x89GVWEB\r\n";
  auto put32 = [&](uint32_t value) {
    for (int i = 0; i < 4; i++) {
      bytes += char(value >> (8 * i));
    }
  };
  put32(2);                                    // the version
  put32(1 << 20);                              // the data file it rebuilds
  put32(parts);                                //
  bytes += std::string("\x00\x00\x00\x00", 4); // the first part: plain bytes
  put32(stored);
  put32(stored);
  put32(0); // its checksum
  std::string path = dir + "/form.web";
  writeFile(path, bytes);
  EXPECT_EQ(truncate(path.c_str(), megabytes << 20), 0);
  return path;
}

class Hostile : public testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, IsRefusedInOneLineUnderALimit) {
  if (UNDER_ADDRESS_SANITIZER) {
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
  }
  VIPS_INIT("test_globepack_bounds");
  const HostileCase &c = GetParam();
  std::string dir = makeTempDir("hostile"), out = dir + "/out";
  std::vector<std::string> args = c.make(dir);
  std::vector<std::string> argv = {
      "/bin/sh", "-c", "ulimit -v " + std::to_string(c.limitMb * 1024) + " && exec \"$0\" \"$@\"",
      globepackPath()};
  for (const std::string &arg : args) {
    argv.push_back(arg.rfind("OUT", 0) == 0 ? out + arg.substr(3) : arg);
  }
  std::string output, errors;
  int status = runCommand(argv, &output, ".", &errors);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << errors;
  EXPECT_EQ(WEXITSTATUS(status), 1) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
  EXPECT_EQ(filesIn(dir).size(), 1u) << "nothing beside the hostile file";
}

INSTANTIATE_TEST_SUITE_P(
    Files, Hostile,
    testing::Values(
        HostileCase{"a 74-byte GIF declaring 60000 x 30000",
                    [](const std::string &d) {
                      return std::vector<std::string>{"build", "-o", "OUT", "--base",
                                                      gifDeclaring(d, 60000, 30000)};
                    },
                    "declares.gif: is a GIF, decoded whole: its 6866 MB are more than the 2000 "
                    "MB allowed"},
        HostileCase{"an SVG embedding a PNG that declares 45000 x 22500",
                    [](const std::string &d) {
                      return std::vector<std::string>{
                          "build", "-o", "OUT", "--base",
                          svgEmbedding(d, pngHeaderDeclaring(45000, 22500))};
                    },
                    "embeds.svg: embeds images of 1012500000 pixels, decoded whole"},
        // Read through list's checks first: its headers, never its every byte.
        HostileCase{"web of a 2000 MB file of zeros in 512 MB",
                    [](const std::string &d) {
                      std::string zeros = d + "/zeros.dat";
                      EXPECT_EQ(truncate((writeFile(zeros, ""), zeros).c_str(), 2000LL << 20), 0);
                      return std::vector<std::string>{"web", zeros, "-o", "OUT"};
                    },
                    "zeros.dat: slot 0 (base): the viewer refuses it: Unable to determine image "
                    "type (globepack list says more)",
                    512},
        // A compact form is checked from its headers, a piece at a time, before
        // it is read whole to be rebuilt.
        HostileCase{"list of a 1900 MB compact form counting 7 parts in 512 MB",
                    [](const std::string &d) {
                      return std::vector<std::string>{"list", compactFormDeclaring(d, 7, 16, 1900)};
                    },
                    "form.web: a damaged compact form: 7 parts", 512},
        HostileCase{"render of a 1900 MB compact form whose first part runs past its end",
                    [](const std::string &d) {
                      return std::vector<std::string>{
                          "render", compactFormDeclaring(d, 8, 4000000000u, 1900), "-o", "OUT.png"};
                    },
                    "form.web: a damaged compact form: part 1 is cut off", 512},
        HostileCase{"web of a 1900 MB compact form whose first part fails its checksum",
                    [](const std::string &d) {
                      return std::vector<std::string>{
                          "web", compactFormDeclaring(d, 8, 1000u << 20, 1900), "-o", "OUT"};
                    },
                    "form.web: a damaged compact form: part 1 fails its checksum", 512}),
    NameOfCase());

// An SVG embedding a small picture is drawn as before: nothing in it is
// counted twice or refused.
TEST(Embedded, SmallPicturesAreDrawn) {
  VIPS_INIT("test_globepack_bounds");
  std::string dir = makeTempDir("embedded"), out = dir + "/vantor.dat", errors;
  void *buffer = nullptr;
  size_t size = 0;
  VImage::black(64, 32)
      .new_from_image({30, 120, 220})
      .cast(VIPS_FORMAT_UCHAR)
      .write_to_buffer(".png", &buffer, &size);
  std::string png(static_cast<char *>(buffer), size);
  g_free(buffer);
  ASSERT_EQ(
      runGlobepack({"build", "-o", out, "--base", svgEmbedding(dir, png), "--max-width", "256"},
                   nullptr, &errors),
      0)
      << errors;
  std::string bytes = readText(out);
  ASSERT_GT(bytes.size(), 18u + 3 * 128 * 64);
  size_t middle = 18 + 3 * (64 * 256 / 2 + 128); // a pixel amid the picture, blue green red
  EXPECT_NEAR(uint8_t(bytes[middle]), 220, 2);
  EXPECT_NEAR(uint8_t(bytes[middle + 1]), 120, 2);
  EXPECT_NEAR(uint8_t(bytes[middle + 2]), 30, 2);
}

// ---- Damaged and lying files of every kind libvips reads ----

// A small picture with something in it (a gradient), saved by libvips as
// the kind its name ends in ("map.tif"); ImageMagick's for BMP.
static std::string savedPicture(const std::string &dir, const std::string &name) {
  VImage ramp = VImage::xyz(256, 128).extract_band(0).cast(VIPS_FORMAT_UCHAR);
  VImage picture = ramp.bandjoin(ramp.flip(VIPS_DIRECTION_HORIZONTAL)).bandjoin(ramp);
  std::string path = dir + "/" + name;
  if (name.size() > 4 && name.substr(name.size() - 4) == ".bmp") {
    picture.magicksave(path.c_str(), VImage::option()->set("format", "bmp"));
  } else {
    picture.write_to_file(path.c_str());
  }
  return path;
}

// The file's first bytes only, as a download cut short leaves it.
static std::string cutTo(const std::string &path, size_t bytes) {
  std::string whole = readText(path);
  writeFile(path, whole.substr(0, std::min(bytes, whole.size())));
  return path;
}

// Replaces the first text field that begins with from (up to its line's
// end) by to: a header written as text (PPM, Radiance, FITS' cards).
static std::string withHeaderText(const std::string &path, const std::string &from,
                                  const std::string &to, char end = '\n') {
  std::string bytes = readText(path);
  size_t at = bytes.find(from);
  EXPECT_NE(at, std::string::npos) << from << " in " << path;
  if (at != std::string::npos) {
    bytes.replace(at, bytes.find(end, at) - at, to);
  }
  writeFile(path, bytes);
  return path;
}

// Writes value as little-endian 32 bits at each of the offsets.
static std::string withLittle32(const std::string &path,
                                std::vector<std::pair<size_t, int32_t>> at) {
  std::string bytes = readText(path);
  for (auto [offset, value] : at) {
    for (int i = 0; i < 4; i++) {
      bytes[offset + i] = char(uint32_t(value) >> (8 * i));
    }
  }
  writeFile(path, bytes);
  return path;
}

struct DamagedCase {
  std::string name;
  std::function<std::string(const std::string &dir)> make; // returns the file
};

static void PrintTo(const DamagedCase &c, std::ostream *os) {
  *os << c.name;
}

static std::vector<DamagedCase> damagedCases() {
  std::vector<DamagedCase> cases;
  for (const char *kind : {"jpg", "png", "webp", "tif", "gif", "avif", "jp2", "jxl", "fits", "v",
                           "ppm", "hdr", "bmp"}) {
    std::string name = std::string("map.") + kind;
    cases.push_back({std::string(kind) + " cut to its first 100 bytes",
                     [name](const std::string &d) { return cutTo(savedPicture(d, name), 100); }});
    cases.push_back({std::string(kind) + " cut in half", [name](const std::string &d) {
                       std::string path = savedPicture(d, name);
                       return cutTo(path, readText(path).size() / 2);
                     }});
  }
  // Headers declaring 60000 x 30000 (5.4 GB decoded) over a few kilobytes.
  cases.push_back(
      {"a PPM declaring 60000 x 30000", [](const std::string &d) {
         return cutTo(withHeaderText(savedPicture(d, "map.ppm"), "256 128", "60000 30000"), 4096);
       }});
  cases.push_back(
      {"a Radiance picture declaring 60000 x 30000", [](const std::string &d) {
         return cutTo(withHeaderText(savedPicture(d, "map.hdr"), "-Y ", "-Y 30000 +X 60000"), 4096);
       }});
  cases.push_back({"a FITS file declaring 60000 x 30000", [](const std::string &d) {
                     std::string path = savedPicture(d, "map.fits");
                     withHeaderText(path, "NAXIS1  =", "NAXIS1  =                60000", ' ');
                     withHeaderText(path, "NAXIS2  =", "NAXIS2  =                30000", ' ');
                     return cutTo(path, 2880 * 2);
                   }});
  cases.push_back(
      {"a libvips image declaring 60000 x 30000", [](const std::string &d) {
         return cutTo(withLittle32(savedPicture(d, "map.v"), {{4, 60000}, {8, 30000}}), 4096);
       }});
  cases.push_back(
      {"a BMP declaring 60000 x 30000", [](const std::string &d) {
         return cutTo(withLittle32(savedPicture(d, "map.bmp"), {{18, 60000}, {22, 30000}}), 4096);
       }});
  cases.push_back(
      {"a BMP declaring 60000 x -30000 (top row first)", [](const std::string &d) {
         return cutTo(withLittle32(savedPicture(d, "map.bmp"), {{18, 60000}, {22, -30000}}), 4096);
       }});
  cases.push_back({"a TIFF declaring 60000 x 30000 over 98 KB of strips", [](const std::string &d) {
                     std::string path = savedPicture(d, "map.tif");
                     writeFile(path, tiffDeclaring(readText(path), 0, 60000, 30000));
                     return path;
                   }});
  return cases;
}

class Damaged : public testing::TestWithParam<DamagedCase> {};

// Each is refused in one line naming it, within a minute, in 4 GB (under
// the sanitizer, which keeps its own account of every allocation, in as much
// as it takes), and leaves nothing behind.
TEST_P(Damaged, IsRefusedInOneLineNamingIt) {
  VIPS_INIT("test_globepack_bounds");
  std::string dir = makeTempDir("damaged"), out = dir + "/out.dat";
  std::string file = GetParam().make(dir);
  std::string limit = UNDER_ADDRESS_SANITIZER ? "" : "ulimit -v 4194304 && ";
  std::string output, errors;
  int status = runCommand({"/bin/sh", "-c", limit + "exec timeout 60 \"$0\" \"$@\"",
                           globepackPath(), "build", "-q", "-o", out, "--base", file},
                          &output, ".", &errors);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << errors;
  EXPECT_EQ(WEXITSTATUS(status), 1) << "124 is the minute run out: " << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_EQ(errors.rfind("globepack: " + file + ": ", 0), 0u) << errors;
  EXPECT_EQ(filesIn(dir).size(), 1u) << "nothing beside the damaged file";
}

INSTANTIATE_TEST_SUITE_P(Kinds, Damaged, testing::ValuesIn(damagedCases()), NameOfCase());
