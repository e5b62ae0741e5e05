#pragma once

#include <sys/resource.h>

namespace orb::test {

// The process's peak resident memory so far, in MiB (benchmarks report it beside their times).
inline double peakRssMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace orb::test
