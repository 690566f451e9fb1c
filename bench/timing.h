/*
 * Times work on the steady clock and takes medians, which a few slow runs hardly move.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace norq::bench {

/// In real time.
template <class Work>
double MicrosFor(const Work& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy because `nth_element` reorders it. The values must not be empty, and an even count
// gives the upper middle: 1, 2, 3, 4 give 3.
inline double Median(std::vector<double> values) {
  const auto middle = values.begin() + std::ssize(values) / 2;
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

/// Times each of `count` runs by itself.
inline double MedianMicrosFor(size_t count, const std::function<void()>& work) {
  std::vector<double> times(count);
  for (double& time : times) time = MicrosFor(work);
  return Median(std::move(times));
}

}  // namespace norq::bench
