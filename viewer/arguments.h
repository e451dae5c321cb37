// The command line: the sphere tessellation.
#pragma once

// The argument as the standard decimal conversion reads it: leading white
// space, one optional sign, then digits up to the first non-digit; 0 when
// there are no digits. Digits beyond the 32-bit range keep the low 32 bits.
int parseDecimalArgument(const char *argument);

// Scans argv[1] to argv[argc - 1]: each value from 1 to 100, or negative,
// sets viewState's slices and stacks and prints "The globe model will use %d
// slices."; any other value is ignored without a word.
void scanArguments(int argc, char **argv);
