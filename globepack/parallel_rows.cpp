#include "parallel_rows.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

void forEachRow(int rows, const std::function<void(int row)> &work) {
  std::atomic<int> next{0};
  auto takeRows = [&] {
    for (int row = next++; row < rows; row = next++) {
      work(row);
    }
  };
  unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  std::vector<std::thread> helpers;
  try {
    while (helpers.size() + 1 < threads) {
      helpers.emplace_back(takeRows);
    }
  } catch (const std::system_error &) {
    // No room for another thread (an address-space limit): those started
    // and this one share the rows.
  }
  takeRows();
  for (std::thread &helper : helpers) {
    helper.join();
  }
}
