#include "net/connect/tcp_client_fsm.h"

#include "log/log.h"
#include "net/socket/socket_helpers.h"
#include "runtime/tick.h"

namespace norq {
namespace {

using platform::kSocketTimedOut;

constexpr size_t kLeastFreeSpace = 8192;
constexpr size_t kFreeSpaceAfterGrowth = 16384;

}  // namespace

void TcpClientFSM::PreSelect(SocketSelect& select, LogRecord& log) {
  switch (status_) {
    case EStart:
      return PreConnectSelect(select, log);
    case EConnecting:
      return WatchConnect(select);
    case EReadWrite:
      return PreReadWriteSelect(select, log);
    case EClosed:
      NORQ_ASSERT_FAILED("false", "preselect status error");
  }
}

void TcpClientFSM::PostSelect(SocketSelect& select, LogRecord& log) {
  if (status_ == EConnecting) {
    AfterConnectSelect(select, log);
  } else if (status_ == EReadWrite) {
    AfterReadWriteSelect(select, log);
  }
  if (status_ == EClosed && sock_) _OnClosed(last_status_, error_, false);
}

int TcpClientFSM::TimeLeft() const {
  switch (status_) {
    case EConnecting:
      return ConnectTimeLeft();
    case EReadWrite:
      return ReadWriteTimeLeft();
    case EClosed:
      return 0;
    default:
      return kNoLimit;
  }
}

void TcpClientFSM::PreConnectSelect(SocketSelect& select, LogRecord& log) {
  NORQ_ASSERT(EStart == status_, "%_", status_);
  _OnStarting();
  NORQ_LOG_INTO(log, LogLevel::kInfo, "addr:(%_:%_), ", RemoteIpText(), RemotePortHostOrder());
  connect_start_ = CurrentTickMs();

  int error = 0;
  sock_ = platform::Socket::OpenTcp(remote_.family(), error);
  if (sock_) error = IssueConnect(log);
  if (error == 0) {
    WatchConnect(select);
    MoveTo(EConnecting);
    _OnConnectIssued();
    return;
  }

  connect_end_ = CurrentTickMs();
  End(error);
  if (!sock_) {
    // `PostSelect` reports only an end that left a socket.
    _OnClosed(last_status_, error_, false);
    NORQ_LOG_INTO(log, LogLevel::kError, "close socket err:(%_, %_)", error, socket_error_text(error));
  }
}

int TcpClientFSM::IssueConnect(LogRecord& log) {
  if (const int error = socket_restrict_to_ipv6(SocketHandle(), false); error != 0) {
    NORQ_LOG_INTO(log, LogLevel::kWarn, "set ipv6only failed. error %_", socket_error_text(error));
  }
  if (const int error = socket_set_nobio(SocketHandle()); error != 0) {
    NORQ_LOG_INTO(log, LogLevel::kError, "close socket_set_nobio:(%_, %_)", error, socket_error_text(error));
    return error;
  }
  NORQ_LOG_INTO(log, LogLevel::kInfo, "socket:%_, ", SocketHandle());

  const int error = platform::Connect(SocketHandle(), RemoteNativeAddress());
  if (error != 0 && error != platform::kSocketWouldBlock) {
    NORQ_LOG_INTO(log, LogLevel::kWarn, "close connect err:(%_, %_), localip:%_", error, socket_error_text(error),
                  LocalIpText());
    return error;
  }
  NORQ_LOG_INTO(log, LogLevel::kInfo, "connect");
  return 0;
}

void TcpClientFSM::AfterConnectSelect(SocketSelect& select, LogRecord& log) {
  NORQ_ASSERT(EConnecting == status_, "%_", status_);
  const int left = ConnectTimeLeft();
  LogSocket(log);

  int error = select.TakeSocketError(SocketHandle());
  if (select.HasException(SocketHandle())) {
    NORQ_LOG_INTO(log, LogLevel::kWarn, "close connect exception: sock:%_, err(%_, %_)", SocketHandle(), error,
                  socket_error_text(error));
  } else if (error != 0) {
    NORQ_LOG_INTO(log, LogLevel::kWarn, "close connect error:(%_, %_), ", error, socket_error_text(error));
  } else if (select.IsWritable(SocketHandle())) {
    connect_end_ = CurrentTickMs();
    MoveTo(EReadWrite);
    NORQ_LOG_INTO(log, LogLevel::kInfo, "connected Rtt:%_, ", ConnectRtt());
    _OnEstablished(ConnectRtt());
    return;
  } else if (left > 0) {
    return;
  } else {
    error = kSocketTimedOut;
    NORQ_LOG_INTO(log, LogLevel::kWarn, "close connect timeout:(%_, %_), (%_, %_)", error, socket_error_text(error),
                  -left, ConnectAllowance());
  }
  connect_end_ = CurrentTickMs();
  End(error);
}

void TcpClientFSM::PreReadWriteSelect(SocketSelect& select, LogRecord& /*log*/) {
  NORQ_ASSERT(EReadWrite == status_, "%_", status_);
  select.WatchRead(SocketHandle());
  select.WatchException(SocketHandle());
  if (m_send_buf.Length() != 0 || send_request_pending_) select.WatchWrite(SocketHandle());
}

void TcpClientFSM::AfterReadWriteSelect(SocketSelect& select, LogRecord& log) {
  NORQ_ASSERT(EReadWrite == status_, "%_", status_);
  const int left = ReadWriteTimeLeft();
  LogSocket(log);

  if (select.HasException(SocketHandle())) {
    End(select.TakeSocketError(SocketHandle()));
    NORQ_LOG_INTO(log, LogLevel::kWarn, "close exception:(%_, %_), ", error_, socket_error_text(error_));
    return;
  }
  // Whatever arrives once the phase has run out, so that a peer which trickles cannot hold the connection open.
  if (left <= 0) {
    End(kSocketTimedOut);
    NORQ_LOG_INTO(log, LogLevel::kWarn, "close readwrite timeout:(%_, %_), (%_, %_)", error_, socket_error_text(error_),
                  -left, ReadWriteAllowance());
    return;
  }
  if (select.IsWritable(SocketHandle())) SendPending(log);
  if (select.IsReadable(SocketHandle()) && status_ != EClosed) Receive(log);
}

void TcpClientFSM::SendPending(LogRecord& log) {
  if (send_request_pending_ && m_send_buf.Length() == 0) {
    send_request_pending_ = false;
    _OnRequestSend(m_send_buf);
  }
  if (m_send_buf.Length() == 0) return;

  const platform::Transfer sent = platform::Send(SocketHandle(), m_send_buf.View());
  if (sent.would_block()) {
    NORQ_LOG_INTO(log, LogLevel::kWarn, "buffer full wait for next select, send err:(%_, %_, %_)", sent.error,
                  socket_error_text(sent.error), sent.count);
  } else if (sent.count <= 0) {
    End(sent.error);
    NORQ_LOG_INTO(log, LogLevel::kWarn, "close send err:(%_, %_, %_), localip:%_", sent.error,
                  socket_error_text(sent.error), sent.count, LocalIpText());
  } else {
    if (m_send_buf.Shift(-sent.count) == 0) {
      NORQ_LOG_INTO(log, LogLevel::kInfo, "all buffer send:%_, m_send_buf:%_", sent.count, m_send_buf.Length());
    }
    _OnSent(m_send_buf, sent.bytes());
  }
}

void TcpClientFSM::Receive(LogRecord& log) {
  if (m_recv_buf.Capacity() - m_recv_buf.Length() < kLeastFreeSpace) {
    m_recv_buf.Grow(m_recv_buf.Length() + kFreeSpaceAfterGrowth);
  }
  const size_t held = m_recv_buf.Length();
  const platform::Transfer got =
      platform::Receive(SocketHandle(), {m_recv_buf.DataAt(held), m_recv_buf.Capacity() - held});
  if (got.would_block()) {
    NORQ_LOG_INTO(log, LogLevel::kWarn, "buffer empty wait for next select, recv err:(%_, %_, %_)", got.error,
                  socket_error_text(got.error), got.count);
  } else if (got.failed()) {
    End(got.error);
    NORQ_LOG_INTO(log, LogLevel::kWarn, "close recv %_:(%_, %_, %_), localip:%_", "err", got.error,
                  socket_error_text(got.error), got.count, LocalIpText());
  } else if (got.count == 0) {
    End(0);
    NORQ_LOG_INTO(log, LogLevel::kWarn, "close recv %_:(%_, %_, %_)", "remote socket close", 0, socket_error_text(0),
                  0);
  } else {
    if (held == 0) NORQ_LOG_INTO(log, LogLevel::kInfo, "first buffer recv:%_, m_recv_buf:%_", got.count, held);
    m_recv_buf.SetRange(m_recv_buf.Position(), held + got.bytes());
    _OnRecv(m_recv_buf, got.bytes());
  }
}

void TcpClientFSM::Close(bool notify) {
  if (CloseSocket(notify) && notify) _OnClosed(last_status_, 0, false);
}

bool TcpClientFSM::CloseSocket(bool notify) {
  const bool was_alive = sock_ && status_ != EClosed;
  if (was_alive) {
    NORQ_LOG_INFO("sock:%_, (%_:%_), close local socket close, notify:%_", SocketHandle(), RemoteIpText(),
                  RemotePortHostOrder(), notify);
    End(0);
  }
  sock_.Close();
  return was_alive;
}

void TcpClientFSM::End(int error) {
  error_ = error;
  MoveTo(EClosed);
}

void TcpClientFSM::WatchConnect(SocketSelect& select) const {
  select.WatchWrite(SocketHandle());
  select.WatchException(SocketHandle());
}

void TcpClientFSM::LogSocket(LogRecord& log) const {
  NORQ_LOG_INTO(log, LogLevel::kInfo, "sock:%_, (%_:%_), ", SocketHandle(), RemoteIpText(), RemotePortHostOrder());
}

}  // namespace norq
