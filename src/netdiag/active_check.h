#pragma once

// Network diagnostics: finds out which of the service's addresses can be reached, and writes that to the log.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace norq::netdiag {

struct CheckAddress {
  std::string ip;
  uint16_t port = 0;
};

/// The addresses to check, by the host name that they stand for.
using CheckTargets = std::map<std::string, std::vector<CheckAddress>>;

/// The longest wait for one address.
inline constexpr int kConnectTimeoutMs = 5000;

/// Returns at once. A thread of the module's own tries a TCP connect to each address in turn, for at most `timeout_ms`
/// in all, and logs the outcome and the time of each. `mode` is only logged: connecting is the one kind of check.
///
/// One check runs at a time: while one does, this starts nothing and answers false. The destroy event ends a running
/// check at once, and none starts from then until the create event. May be called from any thread.
bool StartActiveCheck(CheckTargets long_link, CheckTargets short_link, int mode, int timeout_ms);

}  // namespace norq::netdiag
