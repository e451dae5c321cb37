#include "parallel_rows.h"

#include <algorithm>
#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>
#include <vips/vips.h>

#include "progress.h"

// As many threads as libvips runs (VIPS_CONCURRENCY, or the cores) and no
// more than the cores this process may use (taskset, a container's share).
static int threadsToUse() {
  int threads = vips_concurrency_get();
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    threads = std::min(threads, CPU_COUNT(&allowed));
  }
  return std::max(1, std::min(16, threads));
}

void forEachRow(int rows, const std::function<void(int row)> &work, const char *passName) {
  std::atomic<int> next{0}, done{0};
  ProgressPass pass(passName);
  auto takeRows = [&] {
    for (int row = next++; row < rows; row = next++) {
      work(row);
      if (passName != nullptr) {
        pass.report(++done, rows);
      }
    }
  };
  // Named, so that top -H, a debugger or a trace tells them from libvips'
  // workers.
  auto helpRows = [&] {
    pthread_setname_np(pthread_self(), ROW_THREAD_NAME);
    takeRows();
  };
  size_t threads = size_t(threadsToUse());
  std::vector<std::thread> helpers;
  try {
    while (helpers.size() + 1 < threads) {
      helpers.emplace_back(helpRows);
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
