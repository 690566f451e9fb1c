#pragma once

// The far end of a TCP connection, played step by step by the test's own thread:
//
//   TcpListener server;
//   link.Connect(server.ip(), server.port());
//   TcpPeer peer = server.Accept();
//   EXPECT_EQ(peer.Read(4), "ping");
//   peer.Reset();
//
// Every wait is in real time and ends after `kPatience`, so a failing test gets a short answer instead of hanging.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "support/loopback.h"
#include "support/wait.h"

namespace norq::test {

/// One connection; it closes when the object goes. An empty or closed peer reads and writes nothing.
class TcpPeer {
 public:
  TcpPeer();
  explicit TcpPeer(platform::Socket connected);
  TcpPeer(TcpPeer&&) noexcept;
  TcpPeer& operator=(TcpPeer&&) noexcept;
  ~TcpPeer();

  explicit operator bool() const { return connection_ != nullptr; }

  /// Fewer than `count` bytes when the connection or the patience ends first.
  std::string Read(size_t count);
  /// Up to and including `delimiter`; all that came when that never does.
  std::string ReadUntil(std::string_view delimiter);
  /// Whatever is there, after waiting up to `patience` for the first byte.
  std::string ReadSome(std::chrono::milliseconds patience = kPatience);
  /// All that comes until the other side closes.
  std::string ReadToEnd();
  /// Waits until the other side has closed or reset the connection. What it sent before can still be read.
  [[nodiscard]] bool AwaitClose(std::chrono::milliseconds patience = kPatience);

  /// Sends at once, without gathering small writes. False when not all of it could be sent.
  bool Write(std::string_view bytes);

  /// Sends the end of the stream and goes on reading.
  void CloseWrite();
  /// An orderly close, also when bytes that have arrived are unread.
  void Close();
  void Reset();

 private:
  struct Connection;

  std::unique_ptr<Connection> connection_;
};

/// The system completes connects to it by itself; `Accept` hands them out in order. They are refused once it is gone.
class TcpListener : public BoundSocket {
 public:
  explicit TcpListener(const std::string& ip = UniqueLoopbackIp(), uint16_t port = 0);

  /// Empty when nobody has connected within `patience`.
  TcpPeer Accept(std::chrono::milliseconds patience = kPatience);
  /// Whether a connection is waiting for `Accept`.
  bool HasPending() const { return AwaitReadable(socket_.handle(), {}); }

  /// Makes later connections take only a few kilobytes unread, which forces partial writes on the other side.
  void ShrinkReceiveBuffer();
};

/// Makes this process's own socket that is connected to `peer` hold only a few kilobytes unsent, which forces partial
/// writes on it when the peer reads slowly. False when there is no such socket.
bool ShrinkSendBufferOfConnectionTo(const socket_address& peer);
/// Waits until this process's own socket that is connected to `peer` is stuck, as it gets when the peer stops reading:
/// it takes no more bytes, and none of those it holds can leave before the peer reads. False after `kPatience`.
[[nodiscard]] bool AwaitStuckConnectionTo(const socket_address& peer);

/// Both ends of a fresh connection.
struct TcpPair {
  TcpPair();

  platform::Socket socket;  ///< Non-blocking, for the code under test.
  TcpPeer peer;
};

}  // namespace norq::test
