#include "transport/task/dynamic_timeout.h"

#include <algorithm>
#include <array>

#include "app/network_info.h"
#include "log/log.h"
#include "runtime/tick.h"

namespace norq::transport {
namespace {

// A fast task's grade is the number of its size class, from 1.
constexpr int kGradeFailed = -1;
constexpr int kGradeSlow = 0;
constexpr int kGradeFastSmall = 1;

struct SizeClass {
  uint32_t max_bytes;
  uint64_t fast_ms;
  uint64_t fast_on_mobile_ms;
};
constexpr std::array<SizeClass, 4> kSizeClasses = {{
    {3071, 500, 1000},
    {10240, 2000, 3000},
    {30720, 4000, 5000},
    {UINT32_MAX, 6000, 7000},
}};

constexpr uint64_t kResultLifetimeMs = 300'000;
constexpr uint32_t kGoodStreak = 10;
constexpr size_t kMinSuccessesOfNormalWindow = 7;

int GradeOf(uint32_t total_size, uint64_t cost_ms) {
  if (total_size == DynamicTimeout::kNoSize || cost_ms == 0) return kGradeFailed;
  const auto size_class = std::ranges::lower_bound(kSizeClasses, total_size, {}, &SizeClass::max_bytes);
  const uint64_t fast_ms = getNetInfo() == kMobile ? size_class->fast_on_mobile_ms : size_class->fast_ms;
  return cost_ms <= fast_ms ? kGradeFastSmall + static_cast<int>(size_class - kSizeClasses.begin()) : kGradeSlow;
}

}  // namespace

void DynamicTimeout::ReportTaskCost(std::string_view cgi, uint32_t total_size, uint64_t cost_ms) {
  __StatusSwitch(cgi, GradeOf(total_size, cost_ms));
}

void DynamicTimeout::__StatusSwitch(std::string_view cgi, int grade) {
  const uint64_t now = CurrentTickMs();
  RecordInWindow(grade == kGradeFailed, now);
  CountGoodResults(grade, now);
  UpdateStatus(now);
  NORQ_LOG_DEBUG(
      "task_status:%_, good_count:%_, good_time:%_, dyntime_status:%_, dyntime_failed_normal_count_NORMAL:%_, cgi:%_",
      grade, good_count_, good_time_, dyntime_status_, dyntime_failed_normal_count_.count(), cgi);
}

void DynamicTimeout::RecordInWindow(bool failed, uint64_t now) {
  if (fail_window_start_ == 0 || now - fail_window_start_ > kResultLifetimeMs) {
    fail_window_start_ = now;
    fail_window_pos_ = 0;
    // A poor network has to prove itself; any other has the benefit of the doubt.
    dyntime_failed_normal_count_.reset();
    if (dyntime_status_ != kDynTimeoutPoor) dyntime_failed_normal_count_.set();
  }
  dyntime_failed_normal_count_[fail_window_pos_] = !failed;
  fail_window_pos_ = (fail_window_pos_ + 1) % kWindowLength;
}

void DynamicTimeout::CountGoodResults(int grade, uint64_t now) {
  if (grade != kGradeFailed && dyntime_status_ != kDynTimeoutNormal) return;
  if (grade < kGradeFastSmall) {
    good_count_ = 0;
    good_time_ = 0;
    return;
  }
  ++good_count_;
  if (grade > kGradeFastSmall) good_time_ = now;
}

void DynamicTimeout::UpdateStatus(uint64_t now) {
  if (dyntime_status_ == kDynTimeoutGood) {
    if (good_count_ == 0 && good_time_ == 0) dyntime_status_ = kDynTimeoutNormal;
    return;
  }
  if (dyntime_status_ == kDynTimeoutNormal && good_count_ >= kGoodStreak && now - good_time_ <= kResultLifetimeMs) {
    dyntime_status_ = kDynTimeoutGood;
    return;
  }
  const DynamicTimeoutStatus by_window =
      dyntime_failed_normal_count_.count() >= kMinSuccessesOfNormalWindow ? kDynTimeoutNormal : kDynTimeoutPoor;
  if (by_window != dyntime_status_) {
    dyntime_status_ = by_window;
    fail_window_start_ = 0;
  }
}

}  // namespace norq::transport
