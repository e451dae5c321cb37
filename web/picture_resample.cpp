#include "picture_resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

static const double LANCZOS_LOBES = 3;
static const int CHANNELS = 3;

static double lanczos(double x) {
  x = std::abs(x);
  if (x < 1e-9) {
    return 1;
  }
  if (x >= LANCZOS_LOBES) {
    return 0;
  }
  double px = M_PI * x;
  return LANCZOS_LOBES * std::sin(px) * std::sin(px / LANCZOS_LOBES) / (px * px);
}

// Catmull-Rom's cubic, which globepack's libvips enlarges with.
static double cubic(double x) {
  x = std::abs(x);
  if (x < 1) {
    return 1 - 2.5 * x * x + 1.5 * x * x * x;
  }
  return x < 2 ? 2 - 4 * x + 2.5 * x * x - 0.5 * x * x * x : 0;
}

// For each output position along one axis, the first source position and
// the normalised weights of the source positions from it on.
struct FilterTaps {
  std::vector<int> first;
  std::vector<std::vector<float>> weights;
};

// A reduction is filtered with Lanczos 3 widened by its factor, output
// pixel centres over the same places of the source; an enlargement with
// the cubic, output pixel x taken at x / scale - 0.5 of the source, as
// libvips places it; an axis of the same size is copied.
static FilterTaps filterTaps(int from, int to) {
  double scale = double(from) / to;
  bool reduces = from > to;
  double stretch = reduces ? scale : 1, reach = reduces ? LANCZOS_LOBES * scale : 2;
  FilterTaps taps;
  for (int out = 0; out < to; out++) {
    if (from == to) { // an axis left as it is
      taps.first.push_back(out);
      taps.weights.push_back({1.0f});
      continue;
    }
    double centre = reduces ? (out + 0.5) * scale - 0.5 : out * scale - 0.5;
    int first = int(std::ceil(centre - reach)), last = int(std::floor(centre + reach));
    std::vector<double> weights;
    double total = 0;
    for (int at = first; at <= last; at++) {
      double d = (at - centre) / stretch;
      weights.push_back(reduces ? lanczos(d) : cubic(d));
      total += weights.back();
    }
    // Taps beyond an edge read the edge's own pixel.
    std::vector<float> clamped(size_t(std::min(from, last - first + 1)), 0.0f);
    int base = std::max(0, std::min(from - int(clamped.size()), first));
    for (int at = first; at <= last; at++) {
      int source = std::max(0, std::min(from - 1, at));
      clamped[size_t(source - base)] += float(weights[size_t(at - first)] / total);
    }
    taps.first.push_back(base);
    taps.weights.push_back(std::move(clamped));
  }
  return taps;
}

// A reduction by this much or more is first a box mean by a whole factor,
// leaving at least this much to Lanczos (libvips' gap).
static const int REDUCTION_GAP = 2;

// The whole factor a reduction from `from` to `to` first takes as a box mean.
static int boxFactor(int from, int to) {
  return std::max(1, int(std::floor(double(from) / to / REDUCTION_GAP)));
}

// rgb's box means over across x down pixels, rounded.
static Bytes boxShrunk(const uint8_t *rgb, int width, int height, int across, int down) {
  int shrunkWidth = width / across, shrunkHeight = height / down;
  unsigned count = unsigned(across * down);
  Bytes shrunk(size_t(shrunkWidth) * size_t(shrunkHeight) * CHANNELS);
  std::vector<unsigned> sums(size_t(shrunkWidth) * CHANNELS);
  for (int y = 0; y < shrunkHeight; y++) {
    std::fill(sums.begin(), sums.end(), 0u);
    for (int row = y * down; row < (y + 1) * down; row++) {
      const uint8_t *in = rgb + size_t(row) * size_t(width) * CHANNELS;
      for (size_t i = 0; i < sums.size(); i++) {
        size_t x = i / CHANNELS, c = i % CHANNELS;
        for (int dx = 0; dx < across; dx++) {
          sums[i] += in[(x * size_t(across) + size_t(dx)) * CHANNELS + c];
        }
      }
    }
    for (size_t i = 0; i < sums.size(); i++) {
      shrunk[size_t(y) * sums.size() + i] = uint8_t((sums[i] + count / 2) / count);
    }
  }
  return shrunk;
}

Bytes lanczosResampled(const uint8_t *rgb, int width, int height, int toWidth, int toHeight) {
  int across = boxFactor(width, toWidth), down = boxFactor(height, toHeight);
  if (across > 1 || down > 1) {
    Bytes shrunk = boxShrunk(rgb, width, height, across, down);
    return lanczosResampled(shrunk.data(), width / across, height / down, toWidth, toHeight);
  }
  FilterTaps columns = filterTaps(width, toWidth), rows = filterTaps(height, toHeight);
  size_t rowFloats = size_t(toWidth) * CHANNELS;
  // Source rows filtered across, kept in a ring as long as output rows need them.
  size_t ringRows = 0;
  for (const std::vector<float> &weights : rows.weights) {
    ringRows = std::max(ringRows, weights.size());
  }
  std::vector<float> ring(ringRows * rowFloats);
  std::vector<int> ringHolds(ringRows, -1);
  auto filteredRow = [&](int row) -> const float * {
    float *out = &ring[size_t(row) % ringRows * rowFloats];
    if (ringHolds[size_t(row) % ringRows] != row) {
      const uint8_t *in = rgb + size_t(row) * size_t(width) * CHANNELS;
      for (int x = 0; x < toWidth; x++) {
        const std::vector<float> &weights = columns.weights[size_t(x)];
        const uint8_t *pixel = in + size_t(columns.first[size_t(x)]) * CHANNELS;
        float sum[CHANNELS] = {};
        for (size_t tap = 0; tap < weights.size(); tap++) {
          for (int c = 0; c < CHANNELS; c++) {
            sum[c] += weights[tap] * pixel[tap * CHANNELS + size_t(c)];
          }
        }
        std::copy_n(sum, CHANNELS, out + size_t(x) * CHANNELS);
      }
      ringHolds[size_t(row) % ringRows] = row;
    }
    return out;
  };
  Bytes resampled(size_t(toWidth) * size_t(toHeight) * CHANNELS);
  std::vector<float> sum(rowFloats);
  for (int y = 0; y < toHeight; y++) {
    const std::vector<float> &weights = rows.weights[size_t(y)];
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (size_t tap = 0; tap < weights.size(); tap++) {
      const float *row = filteredRow(rows.first[size_t(y)] + int(tap));
      for (size_t i = 0; i < rowFloats; i++) {
        sum[i] += weights[tap] * row[i];
      }
    }
    uint8_t *out = &resampled[size_t(y) * rowFloats];
    for (size_t i = 0; i < rowFloats; i++) {
      out[i] = uint8_t(std::lround(std::max(0.0f, std::min(255.0f, sum[i]))));
    }
  }
  return resampled;
}
