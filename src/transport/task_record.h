#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norq::transport {

/// The links that a task may use; a set of bits.
enum ChannelSelect : int32_t {
  kChannelShort = 1,
  kChannelLong = 2,
  kChannelBoth = kChannelShort | kChannelLong,
};

/// How a task that may use both links chooses while the long link is connected.
enum ChannelStrategy : int32_t {
  kChannelStrategyNormal = 0,  ///< The long link.
  kChannelStrategyFast = 1,    ///< The short link when the long link already holds tasks.
};

/// Task ids with a meaning of their own. No request may use them.
inline constexpr uint32_t kInvalidTaskId = 0;
inline constexpr uint32_t kNoopTaskId = 0xFFFFFFFF;
inline constexpr uint32_t kIdentifyTaskId = 0xFFFFFFFE;
inline constexpr uint32_t kSignallingKeeperTaskId = 0xFFFFFFFD;

/// One request as the application hands it to the transport. A value: it is copied freely.
struct Task {
  /// Takes the next id of the process-wide counter, which starts at 1. Any thread.
  Task();
  explicit Task(uint32_t id) : taskid(id) {}

  uint32_t taskid;
  /// The command id on the long link; with 0 the task cannot use that link.
  uint32_t cmdid = 0;
  /// When not 0, binds the task to the long-link connection whose `start_tick` this is.
  uint64_t channel_key = 0;
  /// `ChannelSelect` bits.
  int32_t channel_select = 0;
  /// The request path on a short link; when empty the task cannot use that link.
  std::string cgi;
  /// The task needs no response and ends once the long link has taken it.
  bool send_only = false;
  /// The task is sent only while `Callback::EnsureAuthed` answers true.
  bool need_authed = false;
  /// The task is subject to the flow limit.
  bool limit_flow = true;
  /// The task is subject to the limit on repeating identical bytes.
  bool limit_repeat = true;
  /// The task fails at once without a network and is never kept for a later restart.
  bool network_status_sensitive = false;
  /// A `ChannelStrategy`.
  int32_t channel_strategy = kChannelStrategyNormal;
  /// Lower values are sent first.
  int32_t priority = 3;
  /// Retries after the first try, at most 30; a negative value means 1.
  int32_t retrycount = -1;
  /// The time in ms that the server is expected to take, at most 120000.
  int32_t server_process_cost = -1;
  /// When above 0, bounds the task's whole life in ms; at most 600000.
  int32_t total_timetout = -1;
  /// Not owned; handed back in `Req2Buf`, `Buf2Resp` and `OnTaskEnd`.
  void* task_context = nullptr;
  /// Logged when the task starts.
  std::string report_arg;
  /// The host names of a short-link task.
  std::vector<std::string> host;
};

}  // namespace norq::transport
