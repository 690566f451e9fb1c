#pragma once

// Loopback addresses for tests that run side by side. A set-up that fails throws.

#include <chrono>
#include <cstdint>
#include <string>

#include "net/socket/socket_address.h"
#include "platform/socket.h"
#include "support/wait.h"

namespace norq::test {

/// An address 127.x.y.z, x at least 16, that no other call in any running test process gets.
std::string UniqueLoopbackIp();

/// A port that is free on `ip`, for a server that cannot choose its own.
uint16_t FreePort(const std::string& ip);

/// A socket that holds a local address. Port 0 lets the system choose.
class BoundSocket {
 public:
  enum class Kind { kTcp, kUdp };

  BoundSocket(Kind kind, const std::string& ip, uint16_t port);

  const std::string& ip() const { return address_.raw_ip(); }
  uint16_t port() const { return address_.port_host_order(); }
  const socket_address& address() const { return address_; }

 protected:
  platform::Socket socket_;

 private:
  socket_address address_;
};

/// Refuses every connect.
class RefusingAddress : public BoundSocket {
 public:
  explicit RefusingAddress(const std::string& ip = UniqueLoopbackIp(), uint16_t port = 0)
      : BoundSocket(Kind::kTcp, ip, port) {}
};

/// Never answers a connect: a listener whose backlog is full.
class SilentAddress : public BoundSocket {
 public:
  explicit SilentAddress(const std::string& ip = UniqueLoopbackIp(), uint16_t port = 0);

 private:
  platform::Socket filler_;
};

/// A non-blocking socket whose connect to `peer` has been issued.
platform::Socket StartConnect(const socket_address& peer);

/// Waits in real time, whatever the library's clock does. False when `patience` has passed first.
[[nodiscard]] bool AwaitReadable(platform::SocketHandle socket, std::chrono::milliseconds patience = kPatience);
[[nodiscard]] bool AwaitWritable(platform::SocketHandle socket, std::chrono::milliseconds patience = kPatience);

}  // namespace norq::test
