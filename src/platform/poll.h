#pragma once

#include <cstdint>
#include <span>

#include "platform/socket.h"

namespace norq::platform {

struct Readiness {
  bool read = false;       ///< A receive will not block: there are bytes, the peer's close or an error.
  bool write = false;      ///< A send will not block, or the connect has ended either way.
  bool exception = false;  ///< The connection has failed.

  int count() const { return int{read} + int{write} + int{exception}; }
};

struct PollEntry {
  SocketHandle handle = kInvalidSocket;
  Readiness wanted;
  Readiness ready;  ///< The part of `wanted` that `Poll` found.
};

/// Waits until an entry is ready or the library's clock has reached `deadline`; it looks at least once, and a signal
/// does not end it. Returns 0, also at the deadline, or the error.
///
/// Bytes that arrived before a connection failed come first: while they are wanted and unread, the socket is readable
/// and nothing else.
int Poll(std::span<PollEntry> entries, uint64_t deadline);

/// A flag whose handle `Poll` finds readable while it is set. The `int` results are 0 or a socket error number.
class WakeEvent {
 public:
  /// Replaces the event by a new one that is not set.
  int Open();
  void Close() { descriptor_.Close(); }

  int Set();
  int Clear();

  SocketHandle handle() const { return descriptor_.handle(); }

 private:
  Socket descriptor_;
};

}  // namespace norq::platform
