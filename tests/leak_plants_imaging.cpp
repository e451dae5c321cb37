// Loses one object of its own beside a library whose kept blocks the leak
// checks let pass, as the data tool would:
//   leak_plants_imaging CASE WIDTH
// Every run first does the libraries' work: a caption's text set through
// libvips, Pango and fontconfig, and a WIDTH-wide map quantized and remapped
// by libimagequant. CASE names the one loss (control, fontconfig-pattern,
// liq-image or liq-result), or none, or all of them.
#include <fontconfig/fontconfig.h>
#include <libimagequant.h>
#include <vips/vips8>

#include "leak_plants.h"

// As the data tool's captions and indexed images do under the sanitizers
// (globepack/commands/allocation_stacks.cpp): allocating stacks unwound whole, so the
// rules for fontconfig and libimagequant see the frames they name.
extern "C" const char *__asan_default_options() {
  return "fast_unwind_on_malloc=0:malloc_context_size=100";
}

__attribute__((noinline)) static void loseAPattern() {
  letGo(FcNameParse(reinterpret_cast<const FcChar8 *>("DejaVu Sans")));
}

// The caption's road: fontconfig's configuration, the font file handed to
// libvips, and the text laid out by Pango.
static void setCaption() {
  FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("DejaVu Sans"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern *match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  FcChar8 *file = nullptr;
  if (match == nullptr || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
    fprintf(stderr, "leak_plants_imaging: no font file for DejaVu Sans\n");
    exit(2);
  }
  vips::VImage::text("leak check", vips::VImage::option()
                                       ->set("font", "DejaVu Sans 24")
                                       ->set("fontfile", reinterpret_cast<const char *>(file)))
      .copy_memory();
  FcPatternDestroy(match);
  if (losing("fontconfig-pattern")) {
    loseAPattern();
  }
}

__attribute__((noinline)) static liq_image *loseAnImage(liq_attr *attributes, unsigned char *pixels,
                                                        int width, int height) {
  liq_image *image = liq_image_create_rgba(attributes, pixels, width, height, 0);
  letGo(image); // not a tail call: this function's frame stays in the allocating stack
  return image;
}

__attribute__((noinline)) static liq_result *loseAResult(liq_image *image, liq_attr *attributes) {
  liq_result *result = nullptr;
  return liq_image_quantize(image, attributes, &result) == LIQ_OK ? result : nullptr;
}

// A base map's road: a width x width/2 image reduced to 256 colours and remapped.
static void quantizeMap(int width) {
  int height = width / 2;
  std::string pixels(size_t(width) * height * 4, '\0');
  for (size_t i = 0; i < pixels.size(); i++) {
    pixels[i] = char(i % 4 == 3 ? 255 : (i * 7 + i / 4096) % 251);
  }
  auto *rgba = reinterpret_cast<unsigned char *>(pixels.data());
  liq_attr *attributes = liq_attr_create();
  liq_image *image = losing("liq-image")
                         ? loseAnImage(attributes, rgba, width, height)
                         : liq_image_create_rgba(attributes, rgba, width, height, 0);
  liq_result *result = nullptr;
  if (losing("liq-result")) {
    result = loseAResult(image, attributes);
  } else if (liq_image_quantize(image, attributes, &result) != LIQ_OK) {
    result = nullptr;
  }
  if (result == nullptr) {
    fprintf(stderr, "leak_plants_imaging: cannot quantize\n");
    exit(2);
  }
  std::string indices(size_t(width) * height, '\0');
  liq_write_remapped_image(result, image, indices.data(), indices.size());
  if (!losing("liq-result")) {
    liq_result_destroy(result);
  }
  if (!losing("liq-image")) {
    liq_image_destroy(image);
  }
  liq_attr_destroy(attributes);
}

int main(int argc, char **argv) {
  if (!takeCase(argc, argv, {"control", "fontconfig-pattern", "liq-image", "liq-result"},
                "leak_plants_imaging none|all|control|fontconfig-pattern|liq-image|liq-result "
                "WIDTH") ||
      argc != 3 || atoi(argv[2]) < 2) {
    return 2;
  }
  if (losing("control")) {
    loseABlock();
  }
  if (VIPS_INIT(argv[0]) != 0) {
    fprintf(stderr, "leak_plants_imaging: libvips cannot start\n");
    return 2;
  }
  setCaption();
  quantizeMap(atoi(argv[2]));
  return 0;
}
