// Writes the fuzzers' seed corpus: data files with every kind the loader
// takes and every way it refuses an image, each in the four-slot layout.
//
//   make_seeds DIR
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_layout.h"

// Takes the image by value, so the change lands in a copy and the shared rgb, grey and mapped
// images stay as built. Only header fields are altered by the callers below; the pixel bytes keep
// their old length, so header and data can disagree.
static StoredImage withHeader(StoredImage image, void (*change)(StoredImage &)) {
  change(image);
  return image;
}

static void writeFile(const std::string &path, const Bytes &bytes) {
  FILE *file = fopen(path.c_str(), "wb");
  // An empty seed skips fwrite, whose data pointer may be null then.
  bool written = file != nullptr &&
                 (bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  // The order matters: a null file never reaches fclose, and an open one is closed even after a
  // short write. fclose also reports errors that buffering had held back.
  if (file == nullptr || fclose(file) != 0 || !written) {
    perror(path.c_str());
    exit(1);
  }
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_seeds DIR\n");
    return 1;
  }
  std::string dir = argv[1];
  // 256 entries of 3 bytes; the values wrap at 256, so byte 37 is 259 - 256 = 3.
  Bytes map(768);
  for (size_t i = 0; i < map.size(); i++) {
    map[i] = uint8_t(i * 7);
  }
  Bytes pixels;
  for (int i = 0; i < 8; i++) {
    pixels.insert(pixels.end(), {1, 2, 3});
  }
  // 4 x 2 pixels need 24 bytes in colour and 8 in grey.
  StoredImage rgb = trueColorImage(4, 2, 24, pixels), grey = greyImage(4, 2, Bytes(8, 9));
  StoredImage rgba = trueColorImage(2, 2, 32, Bytes(16, 5));
  // The indices reach both ends of the 256-entry map, 0 and 255.
  StoredImage mapped = colorMappedImage(4, 2, map, {0, 1, 2, 3, 255, 254, 128, 7});
  // The names become file names, so they must differ. In "negative" the sides multiply to a
  // positive 4; in "huge", 32767 x 32767 x 3 bytes is more than a signed 32-bit integer holds.
  std::vector<std::pair<std::string, std::vector<StoredImage>>> seeds = {
      {"all-good", {rgb, grey, grey, grey}},
      {"rgba-base", {rgba, grey, grey, grey}},
      {"mapped-base", {mapped, mapped, rgb, grey}},
      {"colour-overlays", {rgb, rgb, rgba, mapped}},
      {"grey-base", {grey, grey, grey, grey}},
      {"run-length", {withHeader(rgb, [](StoredImage &i) { i.imageType = 10; }), grey, grey, grey}},
      {"too-deep", {withHeader(rgb, [](StoredImage &i) { i.pixelDepth = 16; }), grey, grey, grey}},
      {"grey-16", {rgb, withHeader(grey, [](StoredImage &i) { i.pixelDepth = 16; }), grey, grey}},
      {"map-255",
       {withHeader(mapped, [](StoredImage &i) { i.colorMapLength = 255; }), grey, grey, grey}},
      {"map-32bit",
       {withHeader(mapped, [](StoredImage &i) { i.colorMapEntrySize = 32; }), grey, grey, grey}},
      {"mapped-16bit",
       {withHeader(mapped, [](StoredImage &i) { i.pixelDepth = 16; }), grey, grey, grey}},
      {"width-0", {withHeader(rgb, [](StoredImage &i) { i.width = 0; }), grey, grey, grey}},
      {"negative",
       {withHeader(rgb, [](StoredImage &i) { i.width = i.height = -2; }), grey, grey, grey}},
      {"huge",
       {withHeader(rgb, [](StoredImage &i) { i.width = i.height = 32767; }), grey, grey, grey}},
      {"id-length", {withHeader(rgb, [](StoredImage &i) { i.idLength = 3; }), grey, grey, grey}},
      {"three-images", {rgb, grey, grey}},
      {"five-images", {rgb, grey, grey, grey, grey}},
  };
  for (const auto &[name, images] : seeds) {
    writeFile(dir + "/" + name, joinImages(images));
  }
  Bytes whole = joinImages({rgb, grey, grey, grey});
  // Both cuts lie inside the buffer, as the pixels alone come to 48 bytes.
  writeFile(dir + "/cut-in-header", Bytes(whole.begin(), whole.begin() + 13));
  writeFile(dir + "/cut-in-pixels", Bytes(whole.begin(), whole.begin() + 30));
  writeFile(dir + "/empty", Bytes{});
  return 0;
}
