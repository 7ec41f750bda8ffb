#pragma once
// The resident set's high-water mark of one step, for benchmarks that set
// a step's memory beside a control's in the same run.
#include <malloc.h>

#include <cstring>
#include <fstream>
#include <string>

namespace qvtest {

// Kilobytes of a /proc/self/status line; -1 without it.
inline long StatusKB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  return -1;
}

// MB above where the step began (writing 5 to clear_refs starts the mark
// afresh, Linux 4.0 on). Large blocks are kept out of the heap, so that
// what one step freed is not found resident by the next.
template <typename Step>
double PeakMB(Step step) {
  static const bool fixed = mallopt(M_MMAP_THRESHOLD, 256 * 1024) == 1;
  (void)fixed;
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKB("VmRSS:");
  step();
  return double(StatusKB("VmHWM:") - before) / 1024.0;
}

}  // namespace qvtest
