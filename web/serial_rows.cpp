// The page's build has no threads: every row is taken in turn on the
// calling thread.
#include "parallel_rows.h"

void forEachRow(int rows, const std::function<void(int row)> &work) {
  for (int row = 0; row < rows; row++) {
    work(row);
  }
}
