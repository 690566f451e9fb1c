#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace norq::bench {

/// A measurement, and what it is compared with.
struct Sample {
  double value = 0;
  std::optional<double> floor;
};

/// Takes five samples, and gives the median of their values and that of their floors.
Sample MedianOfFive(const std::function<Sample()>& take);

struct Figure {
  std::string name;
  std::string unit;
  Sample sample;
  /// The largest ratio to the floor that holds; without a floor, the largest value.
  double limit = 0;
};

/// Prints each figure as it comes, and keeps the score.
class Table {
 public:
  explicit Table(std::FILE& out);

  void Add(const Figure& figure);
  /// Prints how many figures hold, and returns whether all do.
  bool Finish() const;

 private:
  std::FILE& out_;
  int count_ = 0;
  int holding_ = 0;
};

}  // namespace norq::bench
