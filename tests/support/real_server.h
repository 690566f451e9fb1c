#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/proxy_settings.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norq::test {

/// An installed server program, run on a loopback address of its own. It ends with the object, or with the test process
/// should that crash.
class RealServer {
 public:
  const std::string& ip() const { return ip_; }
  uint16_t port() const { return kPort; }

 protected:
  RealServer();
  ~RealServer();

  /// Returns once the server accepts connections. Throws, which fails the test, when it is missing or does not come up.
  void Start(const std::string& program, const std::vector<std::string>& arguments);

 private:
  /// Below the ports that the system hands out, so that no other test's socket can hold it.
  static constexpr uint16_t kPort = 18053;

  std::string ip_;
  std::optional<ChildProcess> process_;
};

/// microsocks for `ProxyType::kSocks5`, else tinyproxy. With a user name it lets nobody else in.
class RealProxy : public RealServer {
 public:
  explicit RealProxy(ProxyType type, const std::string& username = "", const std::string& password = "");

  /// What a client needs to use it, credentials included.
  const ProxySettings& settings() const { return settings_; }

 private:
  TempDir directory_;
  ProxySettings settings_;
};

/// dnsmasq with no upstream: it knows only what its options say.
///
///   RealNameServer server({"--host-record=ap.test,127.0.5.1", "--cname=alias.test,ap.test"});
class RealNameServer : public RealServer {
 public:
  explicit RealNameServer(std::vector<std::string> options);
};

}  // namespace norq::test
