#pragma once

#include <cstdint>
#include <vector>

#include "platform/environment.h"

namespace norq {

inline constexpr int kGetAddrInfoTimedOut = -885;
inline constexpr int kGetAddrInfoNoWorker = -888;

/// Asks the system resolver, and waits for it at most `timeout_ms`. Returns 0 with the answer in `res`, the resolver's
/// own error, or one of the codes above. `is_timeout` is set at a time-out and never cleared.
int getaddrinfo_with_timeout(const platform::ResolveQuery& query, std::vector<platform::Endpoint>& res,
                             bool& is_timeout, uint64_t timeout_ms);

}  // namespace norq
