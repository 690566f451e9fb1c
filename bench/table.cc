/*
 * Judges each figure against its limit, prints it as a row and counts those that hold, so that
 * `Finish` can sum up.
 */
#include "table.h"

#include <iomanip>
#include <sstream>
#include <vector>

#include "timing.h"

namespace norq::bench {
namespace {

std::string Number(double value) {
  std::ostringstream text;
  // Whole numbers are printed without decimals and others with two: 16 gives "16" and 1.25 gives
  // "1.25".
  text << std::fixed << std::setprecision(value == static_cast<int64_t>(value) ? 0 : 2) << value;
  return text.str();
}

void PrintRow(std::FILE& out, const std::string& name, const std::string& value, const std::string& floor,
              const std::string& ratio, const std::string& limit, const char* verdict) {
  std::fprintf(&out, "%-48s %13s %13s %6s %9s  %s\n", name.c_str(), value.c_str(), floor.c_str(), ratio.c_str(),
               limit.c_str(), verdict);
  // Shows the row at once even when the output is a pipe or a file, as the next figure can take
  // long.
  std::fflush(&out);
}

}  // namespace

Sample MedianOfFive(const std::function<Sample()>& take) {
  constexpr int kSamples = 5;
  std::vector<double> values;
  std::vector<double> floors;
  for (int i = 0; i < kSamples; ++i) {
    const Sample sample = take();
    values.push_back(sample.value);
    // `take` has to supply a floor, because `value()` throws without one.
    floors.push_back(sample.floor.value());
  }
  // The two medians are independent and may come from different samples.
  return {Median(values), Median(floors)};
}

Table::Table(std::FILE& out) : out_(out) {
  PrintRow(out_, "figure (floor)", "measured", "floor", "ratio", "at most", "holds");
}

void Table::Add(const Figure& figure) {
  const auto& [value, floor] = figure.sample;
  // A value of 3 us over a floor of 2.5 us is judged as 1.2, which holds for a limit of 1.25.
  // Without a floor the value itself is judged.
  const double judged = floor ? value / *floor : value;
  const bool holds = judged <= figure.limit;
  ++count_;
  holding_ += holds ? 1 : 0;

  const auto amount = [&](double number) { return Number(number) + (figure.unit.empty() ? "" : " ") + figure.unit; };
  PrintRow(out_, figure.name, amount(value), floor ? amount(*floor) : "", floor ? Number(judged) : "",
           floor ? Number(figure.limit) : amount(figure.limit), holds ? "yes" : "NO");
}

bool Table::Finish() const {
  std::fprintf(&out_, "%d of %d targets hold\n", holding_, count_);
  return holding_ == count_;
}

}  // namespace norq::bench
