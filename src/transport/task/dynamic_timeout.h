#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace norq::transport {

enum DynamicTimeoutStatus : int {
  kDynTimeoutNone = 0,  ///< In a task's record only: no status has been noted.
  kDynTimeoutNormal = 1,
  kDynTimeoutGood = 2,  ///< Tasks have been answered quickly; shortens the first-package time-out.
  kDynTimeoutPoor = 3,  ///< Many recent tasks failed.
};

/// Grades tasks by how fast they complete for their size, and sums the recent grades up in a status. Not locked.
class DynamicTimeout {
 public:
  /// The size of a task that failed.
  static constexpr uint32_t kNoSize = 0xFFFFFFFF;

  DynamicTimeoutStatus Status() const { return dyntime_status_; }
  void Reset() { *this = DynamicTimeout(); }

  /// `total_size` counts request and response. `kNoSize`, or a cost of 0, counts as a failure.
  void ReportTaskCost(std::string_view cgi, uint32_t total_size, uint64_t cost_ms);
  void ReportFailedTask(std::string_view cgi) { ReportTaskCost(cgi, kNoSize, 0); }

 private:
  static constexpr size_t kWindowLength = 10;

  void __StatusSwitch(std::string_view cgi, int grade);
  void RecordInWindow(bool failed, uint64_t now);
  void CountGoodResults(int grade, uint64_t now);
  void UpdateStatus(uint64_t now);

  DynamicTimeoutStatus dyntime_status_ = kDynTimeoutNormal;
  uint32_t good_count_ = 0;  ///< Fast results in a row.
  uint64_t good_time_ = 0;   ///< The tick of the last fast result of a task that was not small.
  /// One bit for each recent result, clear for a failure.
  std::bitset<kWindowLength> dyntime_failed_normal_count_ = ~std::bitset<kWindowLength>();
  uint64_t fail_window_start_ = 0;  ///< 0 makes the next result open a window.
  size_t fail_window_pos_ = 0;      ///< The bit that the next result takes.
};

}  // namespace norq::transport
