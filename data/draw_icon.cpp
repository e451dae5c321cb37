// Draws the desktop icon from the default Earth's day map: the globe seen from
// space, lit from the upper right as the viewer lights it, on a transparent
// background, one PNG per size the icon theme expects.
//
//   draw_icon MAP OUTPUT_DIR SIZE...    writes OUTPUT_DIR/SIZE.png for each SIZE
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include <vips/vips8>

using vips::VImage;

// The map, brought down to a size where each icon pixel still has detail.
struct Map {
  int width, height;
  std::vector<uint8_t> rgb;
};

static Map loadMap(const char *path) {
  VImage image = VImage::thumbnail(
      path, 2048, VImage::option()->set("height", 1024)->set("size", VIPS_SIZE_FORCE));
  image =
      image.colourspace(VIPS_INTERPRETATION_sRGB).extract_band(0, VImage::option()->set("n", 3));
  size_t size = 0;
  void *memory = image.write_to_memory(&size);
  Map map{
      image.width(), image.height(),
      std::vector<uint8_t>(static_cast<uint8_t *>(memory), static_cast<uint8_t *>(memory) + size)};
  g_free(memory);
  return map;
}

static const double PI = 3.14159265358979323846;
static const double FACING_LONGITUDE = 15 * PI / 180; // Africa and Europe face the viewer
static const double FACING_LATITUDE = 20 * PI / 180;
static const int SAMPLES = 4; // per pixel and axis: a smooth rim at 16 pixels

// The light of one point of the disc seen head-on, x and y in [-1, 1] with y up;
// false off the globe.
static bool shade(const Map &map, double x, double y, double rgb[3]) {
  double r2 = x * x + y * y;
  if (r2 >= 1) {
    return false;
  }
  double z = std::sqrt(1 - r2);
  // Tilt the view down to the facing latitude, then read longitude and latitude.
  double c = std::cos(FACING_LATITUDE), s = std::sin(FACING_LATITUDE);
  double ny = y * c + z * s, nz = -y * s + z * c;
  double latitude = std::asin(std::max(-1.0, std::min(1.0, ny)));
  double longitude = std::atan2(x, nz) + FACING_LONGITUDE;
  double u = std::fmod(longitude / (2 * PI) + 1.5, 1.0);
  double v = 0.5 - latitude / PI;
  int column = std::min(map.width - 1, int(u * map.width));
  int row = std::min(map.height - 1, int(v * map.height));
  const uint8_t *texel = &map.rgb[(size_t(row) * map.width + column) * 3];
  // A light up and to the right of the viewer, and some ambient light.
  const double light[3] = {0.62, 0.45, 0.64};
  double diffuse = std::max(0.0, x * light[0] + y * light[1] + z * light[2]);
  double lit = 0.25 + 0.85 * diffuse;
  for (int i = 0; i < 3; i++) {
    rgb[i] = std::min(255.0, texel[i] * lit);
  }
  return true;
}

static VImage drawIcon(const Map &map, int size) {
  std::vector<uint8_t> rgba(size_t(size) * size * 4);
  for (int row = 0; row < size; row++) {
    for (int column = 0; column < size; column++) {
      double sum[3] = {0, 0, 0};
      int covered = 0;
      for (int sy = 0; sy < SAMPLES; sy++) {
        for (int sx = 0; sx < SAMPLES; sx++) {
          double x = ((column + (sx + 0.5) / SAMPLES) / size) * 2 - 1;
          double y = 1 - ((row + (sy + 0.5) / SAMPLES) / size) * 2;
          double rgb[3];
          if (shade(map, x * 1.02, y * 1.02, rgb)) { // a hair of margin inside the square
            for (int i = 0; i < 3; i++) {
              sum[i] += rgb[i];
            }
            covered++;
          }
        }
      }
      uint8_t *out = &rgba[(size_t(row) * size + column) * 4];
      for (int i = 0; i < 3; i++) {
        out[i] = covered ? uint8_t(std::lround(sum[i] / covered)) : 0;
      }
      out[3] = uint8_t(std::lround(255.0 * covered / (SAMPLES * SAMPLES)));
    }
  }
  // The image only points at rgba: copy it out before rgba goes.
  VImage image =
      VImage::new_from_memory(rgba.data(), rgba.size(), size, size, 4, VIPS_FORMAT_UCHAR);
  return image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .copy_memory();
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: draw_icon MAP OUTPUT_DIR SIZE...\n");
    return 1;
  }
  if (VIPS_INIT(argv[0]) != 0) {
    fprintf(stderr, "draw_icon: libvips cannot start\n");
    return 1;
  }
  try {
    Map map = loadMap(argv[1]);
    for (int i = 3; i < argc; i++) {
      int size = std::atoi(argv[i]);
      if (size < 1 || size > 1024) {
        fprintf(stderr, "draw_icon: %s: not an icon size\n", argv[i]);
        return 1;
      }
      std::string path = std::string(argv[2]) + "/" + argv[i] + ".png";
      drawIcon(map, size).pngsave(path.c_str(), VImage::option()->set("strip", true));
    }
  } catch (vips::VError &error) {
    fprintf(stderr, "draw_icon: %s\n", error.what());
    return 1;
  }
  return 0;
}
