#include "net/socket/socket_helpers.h"

#include <algorithm>

#include <openssl/evp.h>

#include "net/socket/socket_select.h"
#include "runtime/tick.h"

namespace norq {
namespace {

using platform::SocketHandle;

constexpr int kFailed = -1;

/// The steps and waits of one timed send or receive.
class TimedTransfer {
 public:
  enum class Direction { kSend, kReceive };

  TimedTransfer(Direction direction, SocketHandle socket, SelectBreaker& breaker, int timeout_ms)
      : direction_(direction), socket_(socket), select_(breaker), timeout_ms_(timeout_ms) {}

  /// Calls `step` with the count so far until `enough` bytes have been moved, or the transfer ends early.
  template <class Step>
  int Run(size_t enough, int& errcode, Step step) {
    size_t total = 0;
    do {
      const platform::Transfer moved = step(total);
      total += moved.bytes();
      if (moved.failed()) Fail(moved.error);
      const bool closed = moved.count == 0;
      if (failed_ || closed || total >= enough) break;
    } while (AwaitReady());
    errcode = error_;
    return failed_ ? kFailed : static_cast<int>(total);
  }

 private:
  bool AwaitReady() {
    const bool sending = direction_ == Direction::kSend;
    select_.Reset();
    sending ? select_.WatchWrite(socket_) : select_.WatchRead(socket_);
    select_.WatchException(socket_);
    const int result = select_.Select(TimeLeftMs());
    if (result < 0) return Fail(select_.LastError());
    if (result == 0) error_ = platform::kSocketTimedOut;
    if (result == 0 || select_.BreakerFailed() || select_.WasBroken()) return false;
    const bool ready = sending ? select_.IsWritable(socket_) : select_.IsReadable(socket_);
    if (select_.HasException(socket_) || !ready) return Fail(select_.TakeSocketError(socket_));
    return true;
  }

  int TimeLeftMs() const {
    if (timeout_ms_ < 0) return SocketSelect::kNoTimeout;
    return timeout_ms_ - static_cast<int>(std::min<uint64_t>(TickSpanMs(start_tick_), timeout_ms_));
  }

  bool Fail(int error) {
    failed_ = true;
    error_ = error;
    return false;
  }

  const Direction direction_;
  const SocketHandle socket_;
  SocketSelect select_;
  const int timeout_ms_;
  const uint64_t start_tick_ = CurrentTickMs();
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace

int recv_with_select_timeout(SocketHandle socket, AutoBuffer& buffer, size_t length, SelectBreaker& breaker,
                             int& errcode, int timeout_ms, bool wait_full) {
  TimedTransfer transfer(TimedTransfer::Direction::kReceive, socket, breaker, timeout_ms);
  if (!buffer.Grow(buffer.Length() + length)) {
    errcode = platform::kSocketNoBufferSpace;
    return kFailed;
  }
  const std::span<char> room(buffer.DataAt(buffer.Length()), length);
  const int received = transfer.Run(wait_full ? length : std::min<size_t>(length, 1), errcode,
                                    [&](size_t total) { return platform::Receive(socket, room.subspan(total)); });
  if (received > 0) buffer.SetRange(buffer.Position(), buffer.Length() + static_cast<size_t>(received));
  return received;
}

int send_with_select_timeout(SocketHandle socket, std::string_view data, SelectBreaker& breaker, int& errcode,
                             int timeout_ms) {
  if (data.empty()) {
    errcode = 0;
    return kFailed;
  }
  TimedTransfer transfer(TimedTransfer::Direction::kSend, socket, breaker, timeout_ms);
  return transfer.Run(data.size(), errcode, [&](size_t total) { return platform::Send(socket, data.substr(total)); });
}

std::string base64_encode_text(std::string_view bytes) {
  std::string text((bytes.size() + 2) / 3 * 4, '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<int>(bytes.size()));
  return text;
}

void get_dns_server_addresses(std::vector<socket_address>& servers) {
  for (const std::string& text : platform::Env().DnsServers().value_or(std::vector<std::string>{})) {
    servers.emplace_back(text);
  }
}

}  // namespace norq
