// Per-pixel arithmetic over a map's rows, spread over the machine's cores.
#pragma once

#include <functional>

// The name each helper thread carries (at most 15 characters, Linux's limit).
constexpr const char *ROW_THREAD_NAME = "globepack rows";

// Calls work(row) once for every row from 0 to rows - 1, each row taken by
// the next free one of as many threads as libvips uses and the process has
// cores, up to 16 (fewer when no more can start);
// the main thread takes rows too; returns when all are done. work must not throw.
// With pass, the rows done are reported as that pass of the calling thread's
// stage (progress.h).
void forEachRow(int rows, const std::function<void(int row)> &work, const char *pass = nullptr);
