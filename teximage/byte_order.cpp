#include "byte_order.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define HAVE_X86_SHUFFLE 1
#endif

static void swapPixels(uint8_t *bytes, size_t from, size_t size, size_t step) {
  for (size_t i = from; i + step <= size; i += step) {
    uint8_t blue = bytes[i];
    bytes[i] = bytes[i + 2];
    bytes[i + 2] = blue;
  }
}

#ifdef HAVE_X86_SHUFFLE
// One byte shuffle per four pixels. Four-byte pixels go sixteen bytes in,
// sixteen out. Three-byte pixels are read sixteen at a time but only the
// twelve of whole pixels are written back (as eight and four): a write over
// the next read's bytes would stall that read until the write completes.
__attribute__((target("ssse3"))) static size_t swapWithShuffle(uint8_t *bytes, size_t size,
                                                               size_t step) {
  size_t i = 0;
  if (step == 4) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    for (; i + 16 <= size; i += 16) {
      __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes + i), _mm_shuffle_epi8(pixels, order));
    }
    return i;
  }
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1);
  for (; i + 16 <= size; i += 12) {
    __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
    __m128i swapped = _mm_shuffle_epi8(pixels, order);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(bytes + i), swapped);
    uint32_t last = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(swapped, 8)));
    memcpy(bytes + i + 8, &last, 4);
  }
  return i;
}
#endif

void swapRedAndBlue(uint8_t *bytes, size_t size, size_t step) {
  size_t done = 0;
#ifdef HAVE_X86_SHUFFLE
  static const bool shuffle = __builtin_cpu_supports("ssse3");
  if (shuffle && (step == 3 || step == 4)) {
    done = swapWithShuffle(bytes, size, step);
  }
#endif
  swapPixels(bytes, done, size, step);
}
