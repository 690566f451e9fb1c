#pragma once

// Sockets. Every `int` result and every `error` is 0 or a number of socket_error.h; there is no "last error". Sends and
// receives never block and never raise SIGPIPE.

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "platform/address.h"
#include "platform/socket_error.h"

namespace norq::platform {

/// Names a socket without owning it.
using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;

/// Owns a socket, or nothing.
class Socket {
 public:
  Socket() = default;
  explicit Socket(SocketHandle handle) : handle_(handle) {}
  Socket(Socket&& other) noexcept : handle_(other.Release()) {}
  Socket& operator=(Socket&& other) noexcept {
    Socket previous(std::exchange(handle_, other.Release()));
    return *this;
  }
  ~Socket() { Close(); }

  /// The socket is close-on-exec. On failure the result is empty; `error` is set either way.
  static Socket OpenTcp(AddressFamily family, int& error);
  static Socket OpenUdp(AddressFamily family, int& error);

  explicit operator bool() const { return handle_ != kInvalidSocket; }
  SocketHandle handle() const { return handle_; }

  /// Hands the socket to another owner.
  [[nodiscard]] SocketHandle Release() { return std::exchange(handle_, kInvalidSocket); }
  void Close();

 private:
  SocketHandle handle_ = kInvalidSocket;
};

/// The outcome of a send or a receive.
struct Transfer {
  ptrdiff_t count = 0;  ///< -1 with an error. A receive of 0 from a stream: the peer has closed.
  int error = 0;

  bool would_block() const { return error == kSocketWouldBlock; }
  bool failed() const { return error != 0 && !would_block(); }
  /// The bytes moved: 0 with an error.
  size_t bytes() const { return count > 0 ? static_cast<size_t>(count) : 0; }
};

/// On a non-blocking socket `kSocketWouldBlock` means that the connect is in progress.
int Connect(SocketHandle socket, const Endpoint& peer);

Transfer Send(SocketHandle socket, std::string_view bytes);
Transfer Receive(SocketHandle socket, std::span<char> buffer);
Transfer SendTo(SocketHandle socket, std::string_view datagram, const Endpoint& peer);
Transfer ReceiveFrom(SocketHandle socket, std::span<char> buffer, Endpoint& sender);

enum class SocketOption { kNoDelay, kIpv6Only, kBroadcast };

int SetOption(SocketHandle socket, SocketOption option, bool on);
int SetNonBlocking(SocketHandle socket);

/// Returns the socket's pending error and clears it, or the reason why it cannot be read.
int TakePendingError(SocketHandle socket);

/// The family is `kNone` when the system cannot tell.
Endpoint LocalEndpoint(SocketHandle socket);

}  // namespace norq::platform
