// The memory-traffic floor of a pass: the bytes it must move divided by the
// bandwidth of this machine, measured with a plain copy loop at the same
// thread count (bytes read plus bytes written per second).
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace tarnu::bench {

// Best of a few copies of 256 MB, far beyond the caches [bytes/s]; measured
// once per thread count.
inline double streamBytesPerSecond(int threads) {
  static std::map<int, double> measured;
  auto found = measured.find(threads);
  if (found != measured.end()) return found->second;
  constexpr std::size_t kDoubles = std::size_t{32} << 20;
  static std::vector<double> from(kDoubles, 1.0), to(kDoubles, 0.0);
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  double best = 1e30;
  for (int k = 0; k < 5; ++k) {
    const double t0 = omp_get_wtime();
#pragma omp parallel for schedule(static)
    for (std::size_t i = 0; i < kDoubles; ++i) to[i] = from[i] + static_cast<double>(k);
    best = std::min(best, omp_get_wtime() - t0);
  }
  omp_set_num_threads(before);
  const double rate = static_cast<double>(2 * kDoubles * sizeof(double)) / best;
  measured[threads] = rate;
  return rate;
}

// Seconds the floor allows for a pass that moves `bytes` at `threads`.
inline double floorSeconds(std::int64_t bytes, int threads) {
  return static_cast<double>(bytes) / streamBytesPerSecond(threads);
}

}  // namespace tarnu::bench
