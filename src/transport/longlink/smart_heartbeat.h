#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "app/active_logic.h"
#include "runtime/ini.h"

namespace norq::transport {

inline constexpr uint32_t MinHeartInterval = 210'000;
inline constexpr uint32_t MaxHeartInterval = 600'000;  ///< Exclusive.

/// How a stable interval was reached.
enum HeartType : int32_t { kHeartUnsettled = 0, kHeartNormal = 1, kHeartDozeStyle = 2 };

/// What has been learnt about one network.
struct NetHeartRecord {
  std::string net_detail_;  ///< The network's key; empty without a network.
  int32_t net_type_ = kNoNet;
  uint32_t cur_heart_ = MinHeartInterval;  ///< The interval being tried, or the learnt one, in milliseconds.
  int32_t heart_type_ = kHeartUnsettled;
  bool is_stable_ = false;
  int64_t last_modify_time_ = 0;       ///< When the record was last saved, in seconds since 1970.
  uint32_t fail_heart_count_ = 0;      ///< In a row, at `cur_heart_`.
  uint32_t succ_heart_count_ = 0;      ///< In a row, at `cur_heart_`; not stored.
  uint32_t min_heart_fail_count_ = 0;  ///< Failures in a row on links that had not yet proved themselves.
};

enum HeartReport : int {
  kHeartReportSettled = 0,
  kHeartReportProbingAgain = 1,  ///< The flag says that failures are the cause.
  kHeartReportStableFailed = 2,  ///< The flag says that the heartbeat timed out.
  kHeartReportBadNetwork = 3,    ///< Links keep failing even at the shortest interval.
};

/// Learns, per network, the longest heartbeat interval that keeps an idle connection alive: it lengthens the interval
/// while heartbeats succeed, and settles below the first one that fails. Used on the long link's thread.
class SmartHeartbeat {
 public:
  using ReportCallback = std::function<void(HeartReport code, const NetHeartRecord& record, bool flag)>;

  static constexpr size_t MAX_INI_SECTIONS = 20;

  /// `store` has a section for each network seen, and is saved to its own path.
  SmartHeartbeat(const ActiveLogic& active_logic, SpecialINI store, ReportCallback report_callback = nullptr);
  ~SmartHeartbeat();
  SmartHeartbeat(const SmartHeartbeat&) = delete;
  SmartHeartbeat& operator=(const SmartHeartbeat&) = delete;

  void OnLongLinkEstablished();
  /// A heartbeat that is still unanswered counts as failed.
  void OnLongLinkDisconnect();
  void OnHeartbeatStart();
  void OnHeartResult(bool success, bool timeout);
  /// Called when an interval has run out, to notice a system that delays the timers of idle applications.
  void JudgeDozeStyle();
  /// In milliseconds.
  uint32_t GetNextHeartbeatInterval();

  const NetHeartRecord& record() const { return current_net_heart_info_; }

 private:
  bool IsDozeStyle() const;
  /// The link has carried enough heartbeats that a further result says something about the interval.
  bool IsLinkProven() const;
  void CountEarlyResult(bool success);
  void CountFailure();
  void CountSuccess();
  void ProbeAboveStableInterval();
  void Settle();
  void Report(HeartReport code, bool flag) const;

  void __LoadINI();
  void ReadSelectedSection();
  void __SaveINI();
  void __LimitINISize();
  void __DumpHeartInfo() const;

  const ActiveLogic& active_logic_;
  const ReportCallback report_callback_;
  NetHeartRecord current_net_heart_info_;
  bool heart_in_progress_ = false;
  uint32_t success_heart_count_ = 0;        ///< Since the link was established.
  uint32_t last_heart_ = MinHeartInterval;  ///< The interval handed out last.
  SpecialINI ini_;
  uint32_t late_count_ = 0;
  uint32_t on_time_count_ = 0;
  uint64_t heart_sent_tick_ = 0;
};

}  // namespace norq::transport
