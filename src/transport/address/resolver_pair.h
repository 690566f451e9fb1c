#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "net/dns/dns.h"
#include "transport/address/dns_attempt_record.h"
#include "transport/connect_profile.h"

namespace norq::transport {

/// The two resolvers of one connecting component: the application's (`OnNewDns`) and the system's.
///
/// Every operation may be called from any thread.
class ResolverPair {
 public:
  struct Answer {
    std::vector<std::string> ips;  ///< Empty when neither resolver gave an address.
    IpSourceKind source = IpSourceKind::NullIP;
  };

  /// Is told of each finished look-up and of how many addresses it gave, on the thread that asked.
  using AttemptObserver = std::function<void(const DnsAttemptRecord& attempt, size_t address_count)>;

  ResolverPair();

  /// Asks the application's resolver and, when that gives no address, the system's. Waits at most
  /// `DNS::kDefaultTimeoutMs` for each.
  Answer Resolve(const std::string& host, const AttemptObserver& observer = nullptr);
  /// Asks the system's resolver alone. Empty on failure.
  std::vector<std::string> ResolveWithSystem(const std::string& host);

  /// Ends the pending look-ups of `host`. Without a host it ends them all, and fails every later one at once until
  /// `Reset`: so it does not matter whether the thread to be stopped has reached its look-up yet.
  void Cancel(const std::string& host = {});
  /// Allows look-ups again. Call it before the thread that looks up is started, or a `Cancel` could be lost.
  void Reset();

 private:
  std::vector<std::string> Ask(ResolverKind resolver, const std::string& host, const AttemptObserver& observer);

  DnsCancelHook cancel_hook_;
  DNS application_;
  DNS system_;
};

}  // namespace norq::transport
