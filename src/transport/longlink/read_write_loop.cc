#include "transport/longlink/read_write_loop.h"

#include <string>

#include "app/base_event.h"
#include "app/network_info.h"
#include "logfile/appender.h"
#include "net/socket/socket_helpers.h"

namespace norq::transport {
namespace {

using Reading = ReadThrottle::State;

constexpr int kLongestWaitMs = 600'000;
/// More than a socket holds. It only bounds the drain of a connection that fails to send and still receives.
constexpr size_t kMostDrainedBytes = size_t{64} << 20;

}  // namespace

ReadWriteLoop::ReadWriteLoop(platform::SocketHandle sock, const Parts& parts)
    : sock_(sock), parts_(parts), select_(parts.breaker, /*autoclear=*/true), closing_log_(NORQ_LOG_GROUP()) {}

ReadWriteLoop::End ReadWriteLoop::Run() {
  std::optional<End> end;
  while (!end) end = Pass();

  parts_.heartbeat.Finish(end->code == kErrHeartbeatTimeout);
  std::string network;
  currentNetworkKey(network);
  NORQ_LOG_INTO(closing_log_, LogLevel::kInfo, ", net_type:%_", network);
  return *end;
}

std::optional<ReadWriteLoop::End> ReadWriteLoop::Pass() {
  parts_.heartbeat.SendIfDue();
  if (parts_.heartbeat.TimeoutLost()) {
    NORQ_ASSERT_FAILED("false", "noop but alarmnooptimeout not running, take as noop timeout");
    return End{kEctTransport, kErrHeartbeatTimeout};
  }

  const Reading reading = parts_.throttle.Next();
  std::optional<End> end = Wait(reading);
  if (!end) end = CheckHeartbeat(reading);
  if (!end && select_.IsWritable(sock_)) end = Write();
  if (!end && select_.IsReadable(sock_)) end = Read();
  return end;
}

std::optional<ReadWriteLoop::End> ReadWriteLoop::Wait(Reading reading) {
  select_.Reset();
  // A paused link with nothing to write does not watch its socket at all: a hang-up would end every wait.
  if (reading != Reading::kPaused) select_.WatchRead(sock_);
  if (!parts_.send_queue.empty()) {
    select_.WatchWrite(sock_);
    select_.WatchException(sock_);
  }
  // A time-out that fired during the pause has spent its wake-up, so the first pass after it must not sleep.
  const int ready = select_.Select(reading == Reading::kResumed ? 0 : kLongestWaitMs);

  if (const int reason = parts_.disconnect_reason; reason != kDisconnectNone) {
    NORQ_LOG_INTO(closing_log_, LogLevel::kWarn, "task socket close sock:%0, user disconnect:%1, nread:%_, nwrite:%_",
                  sock_, reason, kUnknownByteCount, kUnknownByteCount);
    return End{kEctUserCancel, kErrUserDisconnect};
  }
  if (ready < 0) {
    NORQ_LOG_INTO(closing_log_, LogLevel::kFatal,
                  "task socket close sock:%0, 0 > retsel, errno:%_, nread:%_, nwrite:%_", sock_, select_.LastError(),
                  kUnknownByteCount, kUnknownByteCount);
    return End{kEctTransport, select_.LastError()};
  }
  if (select_.BreakerFailed()) {
    const int error = parts_.breaker.LastError();
    NORQ_LOG_INTO(closing_log_, LogLevel::kError,
                  "task socket close sock:%0, socketselect excptoin:%1(%2), nread:%_, nwrite:%_", sock_, error,
                  socket_error_text(error), kUnknownByteCount, kUnknownByteCount);
    return End{kEctTransport, error};
  }
  if (select_.HasException(sock_)) {
    const int error = select_.TakeSocketError(sock_);
    NORQ_LOG_INTO(closing_log_, LogLevel::kError, "task socket close sock:%0, excptoin:%1(%2), nread:%_, nwrite:%_",
                  sock_, error, socket_error_text(error), kUnknownByteCount, kUnknownByteCount);
    return DrainAndFail(error);
  }
  return std::nullopt;
}

std::optional<ReadWriteLoop::End> ReadWriteLoop::CheckHeartbeat(Reading reading) {
  // The reply may lie among, or behind, the bytes that the pause left unread.
  if (reading == Reading::kPaused) return std::nullopt;
  if (reading == Reading::kResumed && select_.IsReadable(sock_)) parts_.heartbeat.RestartTimeout();

  if (!parts_.heartbeat.TimedOut()) return std::nullopt;
  NORQ_LOG_INTO(closing_log_, LogLevel::kError, "task socket close sock:%0, noop timeout, nread:%_, nwrite:%_", sock_,
                kUnknownByteCount, kUnknownByteCount);
  return End{kEctTransport, kErrHeartbeatTimeout};
}

std::optional<ReadWriteLoop::End> ReadWriteLoop::Write() {
  LogRecord log = NORQ_LOG_GROUP();
  const std::optional<SendQueue::WriteResult> written = parts_.send_queue.WriteOldest(sock_, log);
  if (!written) return std::nullopt;
  if (written->error != 0) {
    const int pending = socket_pending_error(sock_);
    const int error = pending != 0 ? pending : written->error;
    NORQ_LOG_INTO(closing_log_, LogLevel::kError, "sock:%0, send:%1(%2)", sock_, error, socket_error_text(error));
    return DrainAndFail(error);
  }

  parts_.heartbeat.Postpone();
  if (written->bytes != 0) parts_.heartbeat.NoteTraffic();
  baseevent::NetworkDataChangeSignal()(kLogTag, static_cast<int64_t>(written->bytes), 0);
  if (written->started_task && parts_.link.OnSend) parts_.link.OnSend(*written->started_task);
  return std::nullopt;
}

std::optional<ReadWriteLoop::End> ReadWriteLoop::Read() {
  const platform::Transfer received = parts_.reader.Receive();
  if (received.count == 0) {
    NORQ_LOG_INTO(closing_log_, LogLevel::kWarn, "task socket close sock:%0, remote disconnect", sock_);
    return End{kEctTransport, kErrPeerClosed};
  }
  if (received.failed()) {
    NORQ_LOG_INTO(closing_log_, LogLevel::kError, "task socket close sock:%0, recv len: %1 errno:%2(%3)", sock_,
                  received.count, received.error, socket_error_text(received.error));
    return End{kEctTransport, received.error};
  }
  parts_.heartbeat.NoteTraffic();
  if (!parts_.reader.DeliverPackets()) {
    const std::string_view bytes = parts_.reader.Pending();
    NORQ_LOG_INTO(closing_log_, LogLevel::kError, "task socket recv sock:%0, unpack error dump:%1", sock_,
                  log_dump_memory(bytes.data(), bytes.size()));
    return End{kEctLinkPacket, kErrUnpack};
  }
  return std::nullopt;
}

ReadWriteLoop::End ReadWriteLoop::DrainAndFail(int error) {
  for (size_t drained = 0; drained < kMostDrainedBytes && parts_.disconnect_reason == kDisconnectNone;) {
    const size_t count = parts_.reader.Receive().bytes();
    if (count == 0 || !parts_.reader.DeliverPackets()) break;
    drained += count;
  }
  return {kEctTransport, error};
}

}  // namespace norq::transport
