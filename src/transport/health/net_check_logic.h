#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netdiag/active_check.h"
#include "transport/address/resolver_pair.h"
#include "transport/task/comm_frequency_limit.h"

namespace norq::transport {

/// Watches the results of tasks, and has the network diagnosed when a link that was good has gone bad.
///
/// Used on the transport's thread. An update that starts a diagnosis blocks for the look-ups of the hosts.
class NetCheckLogic {
 public:
  NetCheckLogic();
  ~NetCheckLogic();

  /// `consecutive_failures` is only logged.
  void UpdateLongLinkInfo(int consecutive_failures, bool task_succeeded);
  void UpdateShortLinkInfo(int consecutive_failures, bool task_succeeded);
  /// Ends the look-up that an update is blocked in and fails all later ones, so that a teardown need not wait for
  /// them. From any thread.
  void CancelLookUps() { resolvers_.Cancel(); }

 private:
  static constexpr uint32_t kAllSuccesses = ~uint32_t{0};

  bool __ShouldNetCheck();
  bool IsSpacedFromLastCheck() const;
  void __StartNetCheck();
  netdiag::CheckTargets ResolveTargets(std::string_view link, const std::vector<std::string>& hosts,
                                       const std::vector<uint16_t>& ports);

  /// How many checks have fallen due since both links were last healthy. Outlives a rebuild of the transport.
  static constinit inline std::atomic<int32_t> netcheck_spacing_count_{0};

  CommFrequencyLimit frequency_limit_;
  ResolverPair resolvers_;
  uint64_t last_netcheck_time_ = 0;
  // The last 32 results: bit 0 is the newest, a set bit a success.
  uint32_t longlink_records_ = kAllSuccesses;
  uint32_t shortlink_records_ = kAllSuccesses;
};

}  // namespace norq::transport
