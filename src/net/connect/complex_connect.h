#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/proxy_settings.h"
#include "net/connect/connect_observer.h"
#include "net/socket/socket_address.h"
#include "net/socket/socket_select.h"
#include "platform/socket.h"

namespace norq {

/// Turns a list of candidate addresses into one connected socket by racing connects to them.
///
/// The first attempt starts at once, and another one after each interval while there is room for it. The first attempt
/// that is connected, through its proxy and verified wins; the others are closed without a notice.
class ComplexConnect {
 public:
  static constexpr uint32_t kDefaultMaxConnect = 3;

  ComplexConnect(int timeout_ms, int interval_ms)
      : ComplexConnect(timeout_ms, interval_ms, interval_ms, kDefaultMaxConnect) {}
  /// Each attempt has `timeout_ms` to connect. `error_interval_ms` replaces the interval when an attempt has failed
  /// since the last start. At most `max_connect` attempts, at least 1, run at once.
  ComplexConnect(int timeout_ms, int interval_ms, int error_interval_ms, uint32_t max_connect)
      : m_timeout(timeout_ms),
        m_interval(interval_ms),
        m_error_interval(error_interval_ms),
        m_max_connect(max_connect) {}

  /// Blocks until there is a winner, and returns its non-blocking socket. The socket is invalid when every attempt
  /// failed, or when `breaker` was triggered, which it then stays.
  ///
  /// With a `proxy` of the type `kHttpTunnel` or `kSocks5` every attempt goes through it; otherwise all are direct.
  platform::Socket ConnectImpatient(const std::vector<socket_address>& addresses, SelectBreaker& breaker,
                                    MComplexConnect* observer = nullptr, ProxyType proxy_type = ProxyType::kNone,
                                    const socket_address* proxy = nullptr, const std::string& user = "",
                                    const std::string& password = "");

  // The results of the latest call. Times are in milliseconds.

  /// How many attempts were started.
  uint32_t Attempts() const { return results_.m_attempts; }
  /// The winner's place in the list; -1 without one.
  int Index() const { return results_.m_winner_index; }
  /// The socket error of the attempt that ended last, or of a failed wait. 0 also after a refusal or a close.
  int LastAttemptError() const { return results_.m_last_attempt_error; }
  /// The winner's connect.
  int ConnRtt() const { return results_.m_conn_rtt; }
  /// The winner's connect with its proxy handshake and verification.
  int ConnTotalRtt() const { return results_.m_conn_total_rtt; }
  /// The whole call.
  int TotalCost() const { return results_.m_total_cost; }

 private:
  class Race;

  struct Results {
    uint32_t m_attempts = 0;
    int m_winner_index = -1;
    int m_last_attempt_error = 0;
    int m_conn_rtt = 0;
    int m_conn_total_rtt = 0;
    int m_total_cost = 0;
  };

  int m_timeout;
  int m_interval;
  int m_error_interval;
  uint32_t m_max_connect;
  Results results_;
};

}  // namespace norq
