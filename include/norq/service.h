#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <norq/account_info.h>
#include <norq/client.h>
#include <norq/configure.h>
#include <norq/export.h>
#include <norq/result.h>

namespace norq::signalling {

class ServicePrivate;

/// The library's entry point; a process has at most one. Every member is called on the main thread, and no callback is
/// called before the operation that was given it has returned.
class NORQ_EXPORT Service {
 public:
  /// Sent with a login, for the service to show.
  struct ExtrasInfo {
    std::string nick{};
    std::string avatar{};
  };

  /// Copies `configure`, opens the log and starts the library's threads. While a service exists it does nothing but
  /// log a warning: the configuration changes only through `destroy` and a new `create`.
  static void create(const Configure& configure);

  /// Starts a logout without waiting for it, detaches the sub-services, closes the connections and the log. Requests
  /// and callbacks that are still waiting are released without being called, and none is called afterwards.
  ///
  /// May be called from any callback, slot or hook, which must then leave the `Client`, the `AccountInfo` and the
  /// request handles alone. Does nothing without a service. A process may also exit without calling it.
  static void destroy();

  /// Null before `create` and after `destroy`.
  static Service* instance();

  /// Like `destroy`, but without the logout.
  ~Service();

  Service(const Service&) = delete;

  /// There is only one service, so this changes nothing.
  Service& operator=(const Service& other);

  /// Logs `account` in: at once when the link is up, else after asking the LBS for access points and connecting to one.
  /// From then on the library logs in again by itself after every reconnect.
  ///
  /// `callback`, which may be empty, is called at most once:
  /// - with a success and the account;
  /// - with a failure and null when the LBS cannot be reached, refuses, or names no access point;
  /// - with the last failure and the account record when the access point has failed eleven logins, 2 s apart (only a
  ///   success starts that count again, so the next `login` gets one try);
  /// - with type 1, code -7 and the account record when a logout, a kick or a ban comes first.
  ///
  /// While no access point can be reached the library keeps trying and the callback waits. A further `login` replaces
  /// this one, whose callback is then dropped without being called.
  void login(const std::string& account, const ExtrasInfo& extras,
             std::function<void(const base::Result&, const AccountInfo*)> callback);

  /// Tells the access point that the user leaves. Whatever the outcome, nothing logs in until the next `login`; the
  /// link stays. `callback` may be empty.
  void logout(std::function<void(const base::Result&)> callback);

  /// Sets the sub-service's `client` and calls its `onAttach`. The service does not keep it alive, and ignores one that
  /// is gone.
  void registerService(std::weak_ptr<SubServiceBase> service);

  /// Clears the sub-service's `client` and calls its `onDetach`, whether or not it was registered.
  void unregisterService(std::weak_ptr<SubServiceBase> service);

  /// Makes later logins use this access point in place of those that the LBS names. An empty host switches that off.
  void setApDebugHost(const std::string& host, uint16_t port);

  /// Makes later connects to the LBS use this host name or address in place of the built-in name. An empty text
  /// switches that off.
  ///
  /// It takes no port: the LBS is always asked on port 10100. A text such as "lbs.example.com:10100" or "[::1]:10100"
  /// is looked up whole as a name, which finds nothing, so the login falls back on the cached and built-in addresses;
  /// the log warns of it. An IPv6 address goes without brackets.
  void setLBSDebugAddr(const std::string& address);

  /// Whether log lines are also written to standard error. Off at first.
  void enableConsoleLog(bool enable);

  /// Valid until the service is destroyed.
  Client& client();

 private:
  Service();

  std::unique_ptr<ServicePrivate> private_;
};

}  // namespace norq::signalling
