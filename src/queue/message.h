#pragma once

#include <any>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "log/source_site.h"
#include "runtime/tick.h"

namespace norq::MessageQueue {

/// Never reused within a process.
using QueueId_t = uint64_t;
inline constexpr QueueId_t KInvalidQueueID = 0;

/// All zero means no handler. As the address of a post, `seq` 0 means a broadcast.
struct HandlerId_t {
  QueueId_t queue = KInvalidQueueID;
  uint64_t seq = 0;

  bool operator==(const HandlerId_t&) const = default;
};

struct MessagePost_t {
  HandlerId_t reg;
  uint64_t seq = 0;

  bool operator==(const MessagePost_t&) const = default;
};
inline constexpr MessagePost_t KInvalidPost{};

/// Chosen by the poster to find its messages again; the queue only compares it.
using MessageKind = uintptr_t;
inline constexpr MessageKind kNoKind = 0;
inline MessageKind KindOf(const void* owner) { return reinterpret_cast<MessageKind>(owner); }

enum TimingType : int { kAfter = 0, kPeriod = 1, kImmediately = 2 };

/// When a post falls due, in milliseconds: once after `after`; first after `after` and then every `period` until it is
/// cancelled; or at once.
struct Timing_t {
  TimingType type = kImmediately;
  int64_t after = 0;
  int64_t period = 0;
};

/// A function to run on a queue. Copies share it, so it may own things that can only be moved.
class Call {
 public:
  template <std::invocable Function>
  requires(!std::same_as<Function, Call>) Call(Function function)
      : function_(std::make_shared<Function>(std::move(function))),
        invoke_([](void* stored) { (*static_cast<Function*>(stored))(); }) {}

  void operator()() const { invoke_(function_.get()); }

 private:
  std::shared_ptr<void> function_;
  void (*invoke_)(void*);
};

struct Message {
  static constexpr int64_t kDefaultAnrTimeoutMs = 600'000;

  Message(MessageKind message_kind, std::any first, std::any second, std::string name)
      : kind(message_kind), payload1(std::move(first)), payload2(std::move(second)), msg_name(std::move(name)) {}
  /// A message for a handler that runs calls.
  Message(MessageKind message_kind, Call call, std::string name)
      : Message(message_kind, std::move(call), {}, std::move(name)) {}

  MessageKind kind;
  std::any payload1;
  std::any payload2;
  int64_t anr_timeout = kDefaultAnrTimeoutMs;  ///< A handler call that takes longer logs an assertion.
  std::string msg_name;
  uint64_t create_time = CurrentTickMs();
  uint64_t execute_time = 0;
  /// A full queue may refuse this message. Only for new work whose poster reports the refusal.
  bool refusable = false;
};

/// The name of a call that the function at `site` posts: the file's name, a colon and the function's.
std::string CallName(const SourceSite& site);

}  // namespace norq::MessageQueue

#define NORQ_CALL_NAME ::norq::MessageQueue::CallName(NORQ_SITE)
