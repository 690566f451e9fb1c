#include "net/socket/socket_select.h"

#include <algorithm>

#include "log/log.h"
#include "runtime/tick.h"

namespace norq {

using platform::PollEntry;
using platform::SocketHandle;

void SocketSelect::Reset() {
  broken_ = false;
  watch_.clear();
  last_error_ = 0;
}

void SocketSelect::WatchRead(SocketHandle socket) {
  platform::Readiness& wanted = Wanted(socket);
  wanted.read = true;
  wanted.exception = true;
}

void SocketSelect::WatchWrite(SocketHandle socket) { Wanted(socket).write = true; }

void SocketSelect::WatchException(SocketHandle socket) { Wanted(socket).exception = true; }

int SocketSelect::Select(int msec) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  if (msec < kNoTimeout) NORQ_ASSERT_FAILED("-1 <= _msec");
  int result = Wait(msec);
  broken_ = autoclear_ ? breaker_.TakeTrigger() : breaker_.IsTriggered();
  if (result == 0 && broken_) result = 1;
  NORQ_LOG_DEBUG("return select, ret=%_", result);
  return result;
}

int SocketSelect::Wait(int msec) {
  bool woken = breaker_.IsTriggered();
  if (woken) {
    // The breaker may have no event to wait on; the sockets still get their look.
    last_error_ = platform::Poll(watch_, 0);
  } else {
    watch_.push_back({.handle = breaker_.m_event.handle(), .wanted = {.read = true}});
    last_error_ = platform::Poll(watch_, msec < 0 ? platform::kNoDeadline : DeadlineAfterMs(msec));
    woken = watch_.back().ready.read;
    watch_.pop_back();
  }
  if (last_error_ != 0) return -1;
  int count = 0;
  for (const PollEntry& entry : watch_) count += entry.ready.count();
  return count == 0 && woken ? 1 : count;
}

int SocketSelect::TakeSocketError(SocketHandle socket) const {
  const int error = platform::TakePendingError(socket);
  if (HasException(socket)) NORQ_LOG_ERROR("selector exception, sock %_ err %_", socket, error);
  return error;
}

platform::Readiness& SocketSelect::Wanted(SocketHandle socket) {
  const auto entry = std::ranges::find(watch_, socket, &PollEntry::handle);
  return entry != watch_.end() ? entry->wanted : watch_.emplace_back(PollEntry{.handle = socket}).wanted;
}

platform::Readiness SocketSelect::Found(SocketHandle socket) const {
  const auto entry = std::ranges::find(watch_, socket, &PollEntry::handle);
  return entry != watch_.end() ? entry->ready : platform::Readiness{};
}

}  // namespace norq
