#pragma once

#include <atomic>
#include <optional>

#include "log/log.h"
#include "net/socket/socket_select.h"
#include "transport/error_codes.h"
#include "transport/longlink/link_heartbeat.h"
#include "transport/longlink/packet_reader.h"
#include "transport/longlink/read_throttle.h"
#include "transport/longlink/send_queue.h"

namespace norq::transport {

/// Drives one connection, on the link's thread, until the first error, a missing heartbeat reply or a disconnect.
class ReadWriteLoop {
 public:
  struct Parts {
    const LongLink& link;
    SelectBreaker& breaker;  ///< Triggered by whoever changes something that the loop must look at.
    const std::atomic<int>& disconnect_reason;
    SendQueue& send_queue;
    LinkHeartbeat& heartbeat;
    PacketReader& reader;
    ReadThrottle& throttle;
  };

  struct End {
    ErrCmdType kind;
    int code;
  };

  ReadWriteLoop(platform::SocketHandle sock, const Parts& parts);

  End Run();

 private:
  // Each step answers nothing while the connection goes on.
  std::optional<End> Pass();
  std::optional<End> Wait(ReadThrottle::State reading);
  std::optional<End> CheckHeartbeat(ReadThrottle::State reading);
  std::optional<End> Write();
  std::optional<End> Read();

  /// Delivers what the peer sent before the socket failed with `error`: a last notice is often followed by a reset.
  End DrainAndFail(int error);

  const platform::SocketHandle sock_;
  const Parts parts_;
  SocketSelect select_;
  LogRecord closing_log_;
};

}  // namespace norq::transport
