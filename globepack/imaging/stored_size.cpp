/*
 * Doubles a power from 2 while size exceeds it by over half an octave: 2896 gives 2048, 2897 gives
 * 4096, limit permitting.
 */
#include "stored_size.h"

#include <cmath>

int powerOfTwoNear(int size, int limit) {
  int power = 2;
  while (power < limit && std::log2(double(size)) > std::log2(double(power)) + 0.5) {
    power *= 2;
  }
  return power;
}
