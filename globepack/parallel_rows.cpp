#include "parallel_rows.h"

#include <algorithm>
#include <thread>
#include <vector>

void forEachRow(int rows, const std::function<void(int row)> &work) {
  int threads = int(std::max(1u, std::min(16u, std::thread::hardware_concurrency())));
  auto takeRows = [&](int first) {
    for (int row = first; row < rows; row += threads) {
      work(row);
    }
  };
  std::vector<std::thread> workers;
  for (int i = 1; i < threads; i++) {
    workers.emplace_back(takeRows, i);
  }
  takeRows(0);
  for (std::thread &worker : workers) {
    worker.join();
  }
}
