// Fuzzes `globepack list`: any bytes as a data file, inspected and printed.
//
//   fuzz_list CORPUS -rss_limit_mb=512 -timeout=10   (libFuzzer)
//   fuzz_list FILE...                                (replay, without libFuzzer)
#include <cstdint>
#include <cstdio>
#include <sstream>

#include "data_file_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *stream =
      size > 0 ? fmemopen(const_cast<uint8_t *>(data), size, "rb") : fopen("/dev/null", "rb");
  if (stream == nullptr) {
    return 0;
  }
  DataFileReport report = inspectDataFile(stream);
  fclose(stream);
  std::ostringstream out;
  printReport(report, "fuzz.dat", out);
  long long total = report.trailingBytes;
  for (const SlotReport &slot : report.slots) {
    total += slot.available;
  }
  if (total != report.size || report.clean() != report.firstProblem().empty()) {
    __builtin_trap(); // every byte is accounted for, and the verdict matches its reason
  }
  return 0;
}
