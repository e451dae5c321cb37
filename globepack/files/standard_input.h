// Standard input as one of globepack's inputs ("-"): spooled to an unnamed
// file first, so that it is read as a regular file is, its header checked
// before anything is decoded and read again from its start as often as the
// readers need.
#pragma once

// At most this much is spooled; more is refused.
const long long STANDARD_INPUT_MAX_BYTES = 16LL << 30;

// Standard input, whole, as the descriptor of an unnamed file (in TMPDIR,
// else /tmp) at its start, which goes when it is closed. Throws a ToolError
// ("-": reason) when standard input is a terminal, closed, already taken by
// another input, larger than STANDARD_INPUT_MAX_BYTES or cannot be spooled.
int spooledStandardInput();
