#include "transport/longlink/smart_heartbeat.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "app/network_info.h"
#include "log/log.h"
#include "runtime/tick.h"

namespace norq::transport {
namespace {

constexpr uint32_t kHighestTriedMs = 580'000;
constexpr uint32_t kProbeStepMs = 60'000;
constexpr uint32_t kBackOffStepMs = 80'000;
constexpr uint32_t kStableProbeStepMs = 20'000;
constexpr int64_t kStableProbeAfterSeconds = int64_t{7} * 24 * 60 * 60;
constexpr int64_t kDozeToleranceMs = 20'000;

constexpr uint32_t kResultsPerDecision = 3;
constexpr uint32_t kMostEarlyFailures = 5;

constexpr char kKeyModifyTime[] = "modifyTime";
constexpr char kKeyCurHeart[] = "curHeart";
constexpr char kKeyFailHeartCount[] = "failHeartCount";
constexpr char kKeyStable[] = "stable";
constexpr char kKeyNetType[] = "netType";
constexpr char kKeyHeartType[] = "hearttype";
constexpr char kKeyMinHeartFail[] = "minheartfail";

int64_t NowSeconds() { return get_unix_time_of_day().seconds; }

bool IsValidInterval(uint32_t interval) { return interval < MaxHeartInterval && interval >= MinHeartInterval; }

void RepairStoredValues(NetHeartRecord& record) {
  if (record.cur_heart_ < MinHeartInterval) {
    NORQ_LOG_WARN("current_net_heart_info_.cur_heart_:%_ < MinHeartInterval:%_", record.cur_heart_, MinHeartInterval);
    record.cur_heart_ = MinHeartInterval;
  }
  if (record.cur_heart_ > MaxHeartInterval) {
    NORQ_LOG_WARN("current_net_heart_info_.cur_heart_:%_ > MaxHeartInterval:%_", record.cur_heart_, MaxHeartInterval);
    record.cur_heart_ = kHighestTriedMs;
  }
  if (const int64_t now = NowSeconds(); record.last_modify_time_ > now) {
    NORQ_LOG_WARN("current_net_heart_info_.last_modify_time_:%_ > cur_time:%_", record.last_modify_time_, now);
    record.last_modify_time_ = now;
  }
}

}  // namespace

SmartHeartbeat::SmartHeartbeat(const ActiveLogic& active_logic, SpecialINI store, ReportCallback report_callback)
    : active_logic_(active_logic), report_callback_(std::move(report_callback)), ini_(std::move(store)) {}

SmartHeartbeat::~SmartHeartbeat() {
  NORQ_SCOPE_LOG_AS(LogLevel::kInfo, "SmartHeartbeat::~SmartHeartbeat");
  __SaveINI();
}

void SmartHeartbeat::OnLongLinkEstablished() {
  __LoadINI();
  success_heart_count_ = 0;
}

void SmartHeartbeat::OnLongLinkDisconnect() {
  OnHeartResult(false, false);
  NetHeartRecord& record = current_net_heart_info_;
  if (record.is_stable_) {
    record.succ_heart_count_ = 0;
    last_heart_ = MinHeartInterval;
  } else {
    NORQ_LOG_INFO("%0 not stable last heart:%1", record.net_detail_, record.cur_heart_);
  }
}

void SmartHeartbeat::OnHeartbeatStart() {
  heart_sent_tick_ = CurrentTickMs();
  heart_in_progress_ = true;
}

void SmartHeartbeat::OnHeartResult(bool success, bool timeout) {
  if (!std::exchange(heart_in_progress_, false)) return;
  const NetHeartRecord& record = current_net_heart_info_;
  if (!success && IsLinkProven() && record.is_stable_) Report(kHeartReportStableFailed, timeout);
  NORQ_LOG_DEBUG("heart result:%0, timeout:%1", success, timeout);
  if (record.net_detail_.empty()) {
    NORQ_ASSERT_FAILED("!current_net_heart_info_.net_detail_.empty()", "something wrong,net_detail_ shoudn't be NULL");
    return;
  }

  if (success) ++success_heart_count_;
  if (!IsLinkProven()) {
    CountEarlyResult(success);
  } else if (last_heart_ != record.cur_heart_) {
    NORQ_LOG_DEBUG("last heart & cur_heart not match, ignore");
  } else if (success) {
    CountSuccess();
  } else {
    CountFailure();
  }
}

void SmartHeartbeat::JudgeDozeStyle() {
  if (active_logic_.ActiveFlag() || heart_sent_tick_ == 0 || getNetInfo() != kMobile) return;
  const auto waited = static_cast<int64_t>(TickSpanMs(std::exchange(heart_sent_tick_, 0)));
  const bool late = std::abs(waited - last_heart_) >= kDozeToleranceMs;
  ++(late ? late_count_ : on_time_count_);
  if (uint32_t& other = late ? on_time_count_ : late_count_; other > 0) --other;
}

uint32_t SmartHeartbeat::GetNextHeartbeatInterval() {
  NetHeartRecord& record = current_net_heart_info_;
  if (active_logic_.ActiveFlag() || !IsLinkProven() || record.net_detail_.empty()) {
    last_heart_ = MinHeartInterval;
    return last_heart_;
  }

  const bool valid = IsValidInterval(record.cur_heart_);
  if (!valid) {
    NORQ_ASSERT_FAILED("(last_heart_ < MaxHeartInterval && last_heart_ >= MinHeartInterval)", "heart value invalid");
  }
  const bool unfit_for_doze =
      IsDozeStyle() && record.heart_type_ != kHeartDozeStyle && record.cur_heart_ != kHighestTriedMs;
  if (!valid || unfit_for_doze) record.cur_heart_ = MinHeartInterval;
  last_heart_ = record.cur_heart_;
  return last_heart_;
}

bool SmartHeartbeat::IsDozeStyle() const { return late_count_ > 2 * on_time_count_ && getNetInfo() == kMobile; }

bool SmartHeartbeat::IsLinkProven() const { return success_heart_count_ >= kResultsPerDecision; }

void SmartHeartbeat::CountEarlyResult(bool success) {
  uint32_t& failures = current_net_heart_info_.min_heart_fail_count_;
  failures = success ? 0 : failures + 1;
  if (failures > kMostEarlyFailures && report_callback_ && hasNetworkConnection()) {
    Report(kHeartReportBadNetwork, false);
    failures = 0;
  }
}

void SmartHeartbeat::CountFailure() {
  NetHeartRecord& record = current_net_heart_info_;
  ++record.fail_heart_count_;
  if (record.cur_heart_ == MinHeartInterval) return;

  if (record.fail_heart_count_ >= kResultsPerDecision) {
    record.succ_heart_count_ = 0;
    if (record.is_stable_) {
      record.cur_heart_ = MinHeartInterval;
      record.is_stable_ = false;
      Report(kHeartReportProbingAgain, true);
      record.fail_heart_count_ = 0;
      NORQ_LOG_INFO("in stable sate,can't use old value to Keep TCP alive");
    } else {
      record.cur_heart_ =
          IsDozeStyle() ? MinHeartInterval : std::max(MinHeartInterval, record.cur_heart_ - kBackOffStepMs);
      record.fail_heart_count_ = 0;
      NORQ_LOG_INFO("finish choose the proper value %0", record.cur_heart_);
      Settle();
    }
  }
  __DumpHeartInfo();
  __SaveINI();
}

void SmartHeartbeat::CountSuccess() {
  NetHeartRecord& record = current_net_heart_info_;
  ++record.succ_heart_count_;
  record.fail_heart_count_ = 0;
  if (record.is_stable_) {
    ProbeAboveStableInterval();
    return;
  }

  if (record.succ_heart_count_ >= kResultsPerDecision) {
    record.succ_heart_count_ = 0;
    if (const uint32_t tried = record.cur_heart_; tried < kHighestTriedMs) {
      record.cur_heart_ = IsDozeStyle() ? kHighestTriedMs : std::min(tried + kProbeStepMs, kHighestTriedMs);
      NORQ_LOG_INFO("increace curHeart from %_ to %_", tried, record.cur_heart_);
    } else {
      record.cur_heart_ = kHighestTriedMs;
      NORQ_LOG_INFO("%0 find the smart heart interval = %1", record.net_detail_, record.cur_heart_);
      Settle();
    }
  }
  __DumpHeartInfo();
  __SaveINI();
}

void SmartHeartbeat::ProbeAboveStableInterval() {
  NetHeartRecord& record = current_net_heart_info_;
  if (record.cur_heart_ >= kHighestTriedMs || record.last_modify_time_ > NowSeconds() - kStableProbeAfterSeconds) {
    return;
  }
  NORQ_LOG_INFO("tryProbeBiggerHeart. curHeart=%_, last modify:%_", record.cur_heart_, record.last_modify_time_);
  record.cur_heart_ += kStableProbeStepMs;
  record.succ_heart_count_ = 0;
  record.is_stable_ = false;
  Report(kHeartReportProbingAgain, false);
  __SaveINI();
}

void SmartHeartbeat::Settle() {
  current_net_heart_info_.is_stable_ = true;
  current_net_heart_info_.heart_type_ = IsDozeStyle() ? kHeartDozeStyle : kHeartNormal;
  Report(kHeartReportSettled, false);
}

void SmartHeartbeat::Report(HeartReport code, bool flag) const {
  if (report_callback_) report_callback_(code, current_net_heart_info_, flag);
}

void SmartHeartbeat::__LoadINI() {
  std::string key;
  const NetworkKind kind = currentNetworkKey(key);
  if (key.empty()) {
    current_net_heart_info_ = {};
    NORQ_LOG_ERROR("net_info NULL");
    return;
  }
  if (key == current_net_heart_info_.net_detail_) return;

  current_net_heart_info_ = {.net_detail_ = key, .net_type_ = kind};
  if (ini_.Select(key)) {
    ReadSelectedSection();
  } else {
    __LimitINISize();
    if (!ini_.Create(key)) NORQ_ASSERT_FAILED("ret");
    __SaveINI();
  }
  __DumpHeartInfo();
}

void SmartHeartbeat::ReadSelectedSection() {
  NetHeartRecord& record = current_net_heart_info_;
  const int32_t net_type = record.net_type_;
  const auto read = [this](const char* key, auto& field) {
    field = ini_.GetValue(ini_.selected_section(), key, field);
  };
  read(kKeyModifyTime, record.last_modify_time_);
  read(kKeyCurHeart, record.cur_heart_);
  read(kKeyFailHeartCount, record.fail_heart_count_);
  read(kKeyStable, record.is_stable_);
  read(kKeyNetType, record.net_type_);
  read(kKeyHeartType, record.heart_type_);
  read(kKeyMinHeartFail, record.min_heart_fail_count_);
  NORQ_ASSERT(net_type == current_net_heart_info_.net_type_, kPrintfStyle, "cur:%d, INI:%d", net_type,
              record.net_type_);
  RepairStoredValues(record);
}

void SmartHeartbeat::__SaveINI() {
  NetHeartRecord& record = current_net_heart_info_;
  if (record.net_detail_.empty()) return;
  record.last_modify_time_ = NowSeconds();

  const auto write = [this](const char* key, auto value) { ini_.SetValue(ini_.selected_section(), key, value); };
  write(kKeyModifyTime, record.last_modify_time_);
  write(kKeyCurHeart, record.cur_heart_);
  write(kKeyFailHeartCount, record.fail_heart_count_);
  write(kKeyStable, record.is_stable_);
  write(kKeyNetType, record.net_type_);
  write(kKeyHeartType, record.heart_type_);
  write(kKeyMinHeartFail, record.min_heart_fail_count_);
  ini_.Save();
}

void SmartHeartbeat::__LimitINISize() {
  INI::Sections& sections = ini_.sections();
  if (sections.size() <= MAX_INI_SECTIONS) return;
  NORQ_LOG_WARN("sections.size=%0 > MAX_INI_SECTIONS=%1", sections.size(), MAX_INI_SECTIONS);

  const auto time_of = [this](const auto& section) { return ini_.GetValue(section.first, kKeyModifyTime, int64_t{0}); };
  const int64_t now = NowSeconds();
  std::erase_if(sections, [&](const auto& section) {
    if (!section.second.contains(kKeyModifyTime)) {
      NORQ_LOG_INFO("remove dirty value because miss KEY_ModifyTime");
      return true;
    }
    if (time_of(section) <= now) return false;
    NORQ_LOG_INFO("remove dirty value because Wrong ModifyTime ");
    return true;
  });
  const auto oldest = std::min_element(sections.begin(), sections.end(),
                                       [&](const auto& a, const auto& b) { return time_of(a) < time_of(b); });
  if (oldest != sections.end()) sections.erase(oldest);
}

void SmartHeartbeat::__DumpHeartInfo() const {
  const NetHeartRecord& record = current_net_heart_info_;
  NORQ_LOG_INFO("SmartHeartbeat Info last_heart_:%0,successHeartCount:%1, currSuccCount:%2", last_heart_,
                success_heart_count_, record.succ_heart_count_);
  NORQ_LOG_INFO("currentNetHeartInfo detail:%0,curHeart:%1,isStable:%2,failcount:%3,modifyTime:%4,type:%5,min_fail:%6",
                record.net_detail_, record.cur_heart_, record.is_stable_, record.fail_heart_count_,
                record.last_modify_time_, record.heart_type_, record.min_heart_fail_count_);
}

}  // namespace norq::transport
