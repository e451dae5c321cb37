// The sizes images are stored at, from the sizes of the pictures they are
// made of: arithmetic alone, shared by globepack and the page that makes a
// data file from a picture.
#pragma once

// The power of two nearest to size on a logarithmic scale, from 2 up to limit.
int powerOfTwoNear(int size, int limit);
