#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/proxy_settings.h"
#include "net/socket/socket_select.h"
#include "platform/socket.h"

namespace norq::transport {

/// Finds out whether a proxy can carry a plain HTTP request. Reached through `SharedSingleton`; any number of threads
/// may use it at once.
class ProxyTest {
 public:
  static constexpr uint16_t kHttpPort = 80;

  /// Only a test has a reason to name another port.
  explicit ProxyTest(uint16_t test_port = kHttpPort) : test_port_(test_port) {}

  /// Asks the web server `test_host` for its root page through `proxy`; `hardcode_ips` stand in when that name cannot
  /// be resolved. True for the statuses 200, 497 and 301 to 399.
  ///
  /// Blocks for the look-ups, for the connect and then for at most 15 seconds.
  bool ProxyIsAvailable(const ProxySettings& proxy, const std::string& test_host,
                        const std::vector<std::string>& hardcode_ips);

 private:
  platform::Socket __Connect(const ProxySettings& proxy, const std::string& test_host,
                             const std::vector<std::string>& hardcode_ips);
  /// The status code; 0 when none was read, -1 when the request could not be sent.
  int __ReadWrite(platform::SocketHandle sock, const ProxySettings& proxy, const std::string& test_host);

  const uint16_t test_port_;
  SelectBreaker breaker_;
};

}  // namespace norq::transport
