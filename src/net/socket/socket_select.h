#pragma once

#include <vector>

#include "net/socket/select_breaker.h"
#include "platform/poll.h"

namespace norq {

/// Waits on any number of sockets and a breaker. It belongs to one thread, and allocates nothing when it is reused:
///
///   select.Reset();
///   select.WatchRead(sock);
///   if (select.Select(timeout_ms) > 0 && !select.WasBroken() && select.IsReadable(sock)) ...
class SocketSelect {
 public:
  static constexpr int kNoTimeout = -1;

  /// `breaker` must outlive the select. With `autoclear` every wait ends by resetting it.
  explicit SocketSelect(SelectBreaker& breaker, bool autoclear = false) : autoclear_(autoclear), breaker_(breaker) {}

  /// Forgets the watches and the last wait's outcome.
  void Reset();

  /// Also watches for an exception.
  void WatchRead(platform::SocketHandle socket);
  void WatchWrite(platform::SocketHandle socket);
  void WatchException(platform::SocketHandle socket);

  /// Returns -1 on failure (see `LastError`), 0 at the time-out, and more when a socket is ready or the breaker fired.
  int Select(int msec = kNoTimeout);

  /// Also true after the peer's close, when the next receive gives 0.
  bool IsReadable(platform::SocketHandle socket) const { return Found(socket).read; }
  /// Also true when the connect has failed.
  bool IsWritable(platform::SocketHandle socket) const { return Found(socket).write; }
  /// The connect or the connection has failed, and a reader has had all the bytes that came before.
  bool HasException(platform::SocketHandle socket) const { return Found(socket).exception; }
  /// The socket's pending error, logged when `HasException`. Reading it clears it, so ask once.
  int TakeSocketError(platform::SocketHandle socket) const;

  int LastError() const { return last_error_; }
  bool WasBroken() const { return broken_; }
  /// Callers treat this as a broken wait; `SelectBreaker::LastError` has the reason.
  bool BreakerFailed() const { return breaker_.LastError() != 0; }

 private:
  platform::Readiness& Wanted(platform::SocketHandle socket);
  platform::Readiness Found(platform::SocketHandle socket) const;
  int Wait(int msec);

  const bool autoclear_;
  SelectBreaker& breaker_;
  bool broken_ = false;
  std::vector<platform::PollEntry> watch_;
  int last_error_ = 0;
};

}  // namespace norq
