// Wall time of one call, and the median of several.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace dalvex::bench {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Seconds that `run()` took; its result goes to `result`.
template <typename Run, typename Result>
double Seconds(Run run, Result& result) {
  const auto start = std::chrono::steady_clock::now();
  result = run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace dalvex::bench
