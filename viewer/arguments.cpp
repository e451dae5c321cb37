#include "arguments.h"

#include <cstdint>
#include <cstdio>

#include "view_state.h"
#include "viewer_constants.h"

static int isDecimalSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int parseDecimalArgument(const char *argument) {
  const char *at = argument;
  while (isDecimalSpace(*at)) {
    at++;
  }
  int negative = *at == '-';
  if (*at == '+' || *at == '-') {
    at++;
  }
  // Unsigned arithmetic wraps, so the value past 32 bits is the low 32 bits, defined.
  uint32_t value = 0;
  for (; *at >= '0' && *at <= '9'; at++) {
    value = value * 10u + uint32_t(*at - '0');
  }
  if (negative) {
    value = 0u - value;
  }
  // The low 32 bits as a two's-complement number, by arithmetic: converting
  // an unsigned value above INT32_MAX to int32_t is implementation-defined
  // before C++20.
  if (value <= uint32_t(INT32_MAX)) {
    return int32_t(value);
  }
  return -int32_t(~value) - 1;
}

void scanArguments(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    int value = parseDecimalArgument(argv[i]);
    if (value != 0 && value <= MOST_SPHERE_SLICES) {
      viewState.sphereSlices = value;
      viewState.sphereStacks = value;
      printf("The globe model will use %d slices.\n", value);
    }
  }
}
