// Data files for the web page's tests, written into a folder: a marked map
// that shows at once whether the globe is upright and unmirrored, and files
// with every kind of fault the loader reports, each in a slot of its own so
// that the loader's reading on from where the stream stands shows as well;
// and good files of every kind the page's compact form encodes apart (colour
// map, 32-bit). cases.txt lists each file with
// a word its lines must hold.
//
//   web_fixtures FOLDER
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "image_layout.h"
#include "marked_images.h"
#include "test_images.h"

namespace {

StoredImage withType(StoredImage image, int type) {
  image.imageType = uint8_t(type);
  return image;
}

StoredImage trueColorOfDepth(int depth) {
  return trueColorImage(4, 2, depth, Bytes(size_t(4 * 2 * depth / 8), 0x40));
}

StoredImage colorMapOf(int entries) {
  StoredImage image = colorMappedImage(4, 2, Bytes(768, 0x80), Bytes(8, 1));
  image.colorMapLength = int16_t(entries);
  return image;
}

// A 32-bit map: the marked map's colours, alpha rising along each row.
StoredImage withAlpha(const StoredImage &map) {
  Bytes pixels;
  for (size_t i = 0; i < map.body.size(); i += 3) {
    pixels.insert(pixels.end(), {map.body[i], map.body[i + 1], map.body[i + 2],
                                 uint8_t(i / 3 % size_t(map.width) * 4)});
  }
  return trueColorImage(map.width, map.height, 32, pixels);
}

StoredImage sized(int width, int height) {
  StoredImage image = trueColorImage(4, 2, 24, Bytes(24, 0x20));
  image.width = int16_t(width);
  image.height = int16_t(height);
  return image;
}

struct Fixture {
  const char *file;
  const char *mentions; // a word the program's lines hold for it
  Bytes bytes;
};

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: web_fixtures FOLDER\n");
    return 1;
  }
  std::string folder = argv[1];
  const StoredImage overlayOne = solidGrey(8, 4, 200), overlayTwo = solidGrey(8, 4, 90);
  const StoredImage strip = markedStrip(16, 4), base = markedMap(64);
  auto file = [&](StoredImage slot0, StoredImage slot1) {
    return joinImages({slot0, slot1, overlayTwo, strip});
  };
  Bytes cutHeader = joinImages({base});
  cutHeader.resize(cutHeader.size() + 2, 0); // a second image of two bytes
  // A gigabyte claimed, a megabyte there: refused before it is allocated.
  StoredImage claimsGigabyte = sized(16384, 16384);
  claimsGigabyte.pixelDepth = 32;
  claimsGigabyte.body.assign(1 << 20, 0);
  const StoredImage runLength = withType(trueColorOfDepth(24), 10);
  StoredImage large = sized(4096, 4096); // 48 MiB: long enough to load to say so first
  large.body.assign(size_t(4096) * 4096 * 3, 0x60);
  const std::vector<Fixture> fixtures = {
      {"marked.dat", "Ready", joinImages({base, overlayOne, overlayTwo, strip})},
      {"empty.dat", "determine", {}},
      {"marked-mapped.dat", "Ready",
       joinImages({markedColorMappedMap(64), overlayOne, overlayTwo, strip})},
      {"large.dat", "Ready", joinImages({large, overlayOne, overlayTwo, strip})},
      {"marked-32.dat", "Ready", joinImages({withAlpha(base), overlayOne, overlayTwo, strip})},
      {"run-length.dat", "determine", file(base, runLength)},
      {"all-refused.dat", "determine", joinImages({runLength, runLength, runLength, runLength})},
      {"claims-a-gigabyte.dat", "far larger", file(claimsGigabyte, overlayOne)},
      {"too-deep.dat", "deep", file(base, trueColorOfDepth(16))},
      {"greyscale-base.dat", "greyscale", file(overlayOne, overlayOne)},
      {"grey-16-bits.dat", "Greyscale", file(base, greyImage(4, 2, Bytes(16, 9), 16))},
      {"colour-map-255.dat", "Colour map", file(base, colorMapOf(255))},
      {"width-0.dat", "positive", file(base, sized(0, 2))},
      {"far-too-large.dat", "far larger", file(base, sized(8192, 8192))},
      {"beyond-2-gib.dat", "too large",
       file(base,
            [] {
              StoredImage image = sized(32767, 32767);
              image.pixelDepth = 32;
              return image;
            }())},
      {"three-images.dat", "determine", joinImages({base, overlayOne, overlayTwo})},
      {"cut-header.dat", "determine", cutHeader},
  };
  std::ofstream cases(folder + "/cases.txt");
  for (const Fixture &fixture : fixtures) {
    writeFile(folder + "/" + fixture.file, fixture.bytes);
    cases << fixture.file << '\t' << fixture.mentions << '\n';
  }
  return cases ? 0 : 1;
}
