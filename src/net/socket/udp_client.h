#pragma once

#include <atomic>
#include <list>
#include <span>
#include <string>
#include <string_view>

#include "net/socket/socket_select.h"
#include "platform/socket.h"
#include "runtime/lock.h"
#include "runtime/thread.h"

namespace norq {

class UdpClient;

/// Called on the client's own thread, with no lock held. No operation may destroy the client.
class IAsyncUdpClientEvent {
 public:
  virtual ~IAsyncUdpClientEvent() = default;

  /// The client's loop has ended on a failure. What is queued stays queued, and the next `SendAsync` takes it up again.
  virtual void OnUdpError(UdpClient* client, int error) = 0;
  /// `datagram` is valid only during the call.
  virtual void OnUdpDatagram(UdpClient* client, std::string_view datagram) = 0;
  virtual void OnUdpSent(UdpClient* client) = 0;
};

/// Sends datagrams to one IPv4 destination without blocking its caller, and hands what arrives on the same socket to a
/// listener. Its thread starts with the first send. Every operation may be called from any thread.
class UdpClient {
 public:
  /// An empty `ip` gives a client without a destination. `event` must outlive the client.
  UdpClient(std::string_view ip, int port, IAsyncUdpClientEvent* event);
  /// Waits for a running call of the listener; none follows.
  ~UdpClient();

  /// Queues a copy of `datagram`.
  void SendAsync(std::string_view datagram);
  bool HasDataToSend() const;
  /// Takes effect from the next datagram that leaves the queue.
  void SetTarget(std::string_view ip, int port);

 private:
  enum class Step { kReady, kBroken, kFailed };

  void __InitSocket(std::string_view ip, int port);
  void __RunLoop();
  /// Returns when the client is being destroyed, or with `kFailed` and the error.
  Step __Exchange(int& error);
  Step __DoSelect(bool write, int& error);
  Step __SendOldest(int& error);
  Step __Receive(std::span<char> buffer, int& error);

  platform::Socket fd_socket_;
  std::atomic<IAsyncUdpClientEvent*> event_;
  SelectBreaker breaker_;
  SocketSelect selector_{breaker_, /*autoclear=*/true};
  Thread thread_;

  mutable SysMutex mutex_;  ///< Guards what follows.
  platform::Endpoint destination_;
  std::list<std::string> datagrams_;  ///< Oldest first. Only the loop removes one.
  bool running_ = false;              ///< The loop will look at `restart_` before it ends.
  bool restart_ = false;              ///< There was a send since the loop failed.
};

}  // namespace norq
