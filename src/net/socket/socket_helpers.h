#pragma once

// What every user of sockets shares. Error numbers are those of platform/socket_error.h.

#include <string>
#include <string_view>
#include <vector>

#include "net/socket/ip_text.h"
#include "net/socket/select_breaker.h"
#include "net/socket/socket_address.h"
#include "platform/socket.h"
#include "runtime/auto_buffer.h"

namespace norq {

/// What log lines print for a socket's unread and unsent byte counts, which the platform does not give.
inline constexpr int kUnknownByteCount = -1;

/// These three return 0 or the error.
inline int socket_set_nobio(platform::SocketHandle socket) { return platform::SetNonBlocking(socket); }
inline int socket_disable_nagle(platform::SocketHandle socket, bool disable) {
  return platform::SetOption(socket, platform::SocketOption::kNoDelay, disable);
}
inline int socket_restrict_to_ipv6(platform::SocketHandle socket, bool ipv6_only) {
  return platform::SetOption(socket, platform::SocketOption::kIpv6Only, ipv6_only);
}

/// Reading the error clears it, and so does a send or receive that fails with it. After a wait, use
/// `SocketSelect::TakeSocketError`.
inline int socket_pending_error(platform::SocketHandle socket) { return platform::TakePendingError(socket); }

inline const char* socket_error_text(int error) { return platform::SocketErrorText(error); }

/// Appends up to `length` bytes to `buffer` and leaves its position alone. Waits for the first bytes, or with
/// `wait_full` for all, at most `timeout_ms` (negative: without end).
///
/// Returns -1 with the error in `errcode` and the buffer's length unchanged, or else the count so far: with `errcode`
/// 10060 at the time-out, and 0 otherwise. Ask the breaker, which stays triggered, to tell a cancel from the peer's
/// close.
int recv_with_select_timeout(platform::SocketHandle socket, AutoBuffer& buffer, size_t length, SelectBreaker& breaker,
                             int& errcode, int timeout_ms = -1, bool wait_full = false);

/// Sends all of `data`; an empty one fails. The time-out, the result and `errcode` are as for the receive.
int send_with_select_timeout(platform::SocketHandle socket, std::string_view data, SelectBreaker& breaker, int& errcode,
                             int timeout_ms = -1);

/// Standard Base64, padded.
std::string base64_encode_text(std::string_view bytes);

/// Appends the machine's name servers, with port 0.
void get_dns_server_addresses(std::vector<socket_address>& servers);

}  // namespace norq
