// The page's build has no threads: every row is taken in turn on the
// calling thread, and no progress is shown.
#include "parallel_rows.h"

void forEachRow(int rows, const std::function<void(int row)> &work, const char *) {
  for (int row = 0; row < rows; row++) {
    work(row);
  }
}
