// The red-blue exchange against the plain byte loop, on every length around
// the shuffle's 16-byte steps, for 3- and 4-byte pixels and the wider ones
// of depths the loader refuses after reading them.
#include <gtest/gtest.h>

#include <random>

#include "byte_order.h"

TEST(ByteOrder, MatchesTheByteLoopOnEveryLengthAndPixelSize) {
  std::mt19937 random(7);
  for (size_t step : {3u, 4u, 5u, 31u}) {
    for (size_t size = 0; size < 200; size++) {
      std::vector<uint8_t> bytes(size + 16), expected;
      for (uint8_t &byte : bytes) {
        byte = uint8_t(random());
      }
      expected = bytes;
      for (size_t i = 0; i + step <= size; i += step) {
        std::swap(expected[i], expected[i + 2]);
      }
      swapRedAndBlue(bytes.data(), size, step);
      ASSERT_EQ(bytes, expected) << "step " << step << ", size " << size;
    }
  }
}
