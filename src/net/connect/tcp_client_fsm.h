#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "log/log_record.h"
#include "net/socket/socket_address.h"
#include "net/socket/socket_select.h"
#include "platform/socket.h"
#include "runtime/auto_buffer.h"

namespace norq {

/// Drives one outgoing TCP connection through a select loop that its owner runs, on one thread. In each pass the owner
/// calls `PreSelect`, waits for at most `TimeLeft`, calls `PostSelect`, and closes a machine that is `EClosed`.
///
/// The steps write what they have to say into the owner's grouped log record.
class TcpClientFSM {
 public:
  enum ConnState { EStart = 0, EConnecting = 1, EReadWrite = 2, EClosed = 3 };

  static constexpr int kNoLimit = std::numeric_limits<int32_t>::max();

  explicit TcpClientFSM(socket_address remote) : remote_(std::move(remote)) {}
  virtual ~TcpClientFSM() { CloseSocket(false); }
  TcpClientFSM(const TcpClientFSM&) = delete;
  TcpClientFSM& operator=(const TcpClientFSM&) = delete;

  virtual void PreSelect(SocketSelect& select, LogRecord& log);
  virtual void PostSelect(SocketSelect& select, LogRecord& log);
  /// The milliseconds left in the current phase; 0 or less when it has run out.
  virtual int TimeLeft() const;

  /// Closes the socket. With `notify`, a connection that had not ended by itself is reported to `_OnClosed`.
  void Close(bool notify);

  ConnState CurrentStatus() const { return status_; }
  platform::SocketHandle SocketHandle() const { return sock_.handle(); }
  /// Replaces the socket, and hands out the previous one, still open.
  [[nodiscard]] platform::Socket SetSocketHandle(platform::Socket sock) {
    return std::exchange(sock_, std::move(sock));
  }
  /// The socket error that ended the connection, 10060 for a time-out, or 0.
  int LastError() const { return error_; }
  int ConnectRtt() const { return static_cast<int>(connect_end_ - connect_start_); }

  const socket_address& RemoteAddress() const { return remote_; }
  std::string RemoteIpText() const { return remote_.ip(); }
  uint16_t RemotePortHostOrder() const { return remote_.port_host_order(); }
  const platform::Endpoint& RemoteNativeAddress() const { return remote_.native_address(); }

 protected:
  virtual void PreConnectSelect(SocketSelect& select, LogRecord& log);
  virtual void AfterConnectSelect(SocketSelect& select, LogRecord& log);
  virtual void PreReadWriteSelect(SocketSelect& select, LogRecord& log);
  virtual void AfterReadWriteSelect(SocketSelect& select, LogRecord& log);

  // For each phase the milliseconds that are left, and those that it has in all.
  virtual int ConnectTimeLeft() const { return kNoLimit; }
  virtual int ReadWriteTimeLeft() const { return kNoLimit; }
  virtual int ConnectAllowance() const { return kNoLimit; }
  virtual int ReadWriteAllowance() const { return kNoLimit; }

  /// The connect phase begins; there is no socket yet.
  virtual void _OnStarting() = 0;
  virtual void _OnConnectIssued() = 0;
  virtual void _OnEstablished(int rtt_ms) = 0;
  /// `count` bytes were appended. They stay until the subclass removes them.
  virtual void _OnRecv(AutoBuffer& recv_buf, size_t count) = 0;
  /// Answers `send_request_pending_`, once the socket is writable and `send_buf` is empty.
  virtual void _OnRequestSend(AutoBuffer& /*send_buf*/) {}
  /// `count` bytes were sent and removed from the front.
  virtual void _OnSent(AutoBuffer& send_buf, size_t count) = 0;
  virtual void _OnClosed(ConnState last_status, int error, bool remote_close) = 0;

  bool send_request_pending_ = false;
  const socket_address remote_;
  uint64_t connect_start_ = 0;
  uint64_t connect_end_ = 0;
  AutoBuffer m_send_buf;
  AutoBuffer m_recv_buf;

 private:
  /// Returns 0, or the error that ends the connection.
  int IssueConnect(LogRecord& log);
  void SendPending(LogRecord& log);
  void Receive(LogRecord& log);

  /// True when that ended a connection which had not ended by itself.
  bool CloseSocket(bool notify);
  void MoveTo(ConnState status) { last_status_ = std::exchange(status_, status); }
  void End(int error);
  void WatchConnect(SocketSelect& select) const;
  void LogSocket(LogRecord& log) const;
  std::string LocalIpText() const { return socket_address::local_address_of(SocketHandle()).ip(); }

  ConnState status_ = EStart;
  ConnState last_status_ = EStart;
  int error_ = 0;
  platform::Socket sock_;
};

}  // namespace norq
