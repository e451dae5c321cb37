// Per-pixel arithmetic over a map's rows, spread over the machine's cores.
#pragma once

#include <functional>

// Calls work(row) once for every row from 0 to rows - 1, rows taken in turn
// by up to 16 threads; returns when all are done. work must not throw.
void forEachRow(int rows, const std::function<void(int row)> &work);
