/*
 * Makes the black image, two zero pixels, for a left-out slot.
 */
#include "data_file.h"

StoredImage neutralImage() {
  return greyImage(2, 1, Bytes(2, 0));
}
