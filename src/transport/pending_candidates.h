#pragma once

#include <set>
#include <vector>

#include "net/connect/connect_observer.h"

namespace norq::transport {

/// The base of the links' connect observers: it knows which candidates are still connecting.
class PendingCandidates : public MComplexConnect {
 public:
  void OnConnectStarted(int index, const socket_address& /*addr*/, platform::SocketHandle /*sock*/) override {
    pending_.insert(index);
  }

  /// The candidates that started before `winner` and had not finished when it won, in order.
  std::vector<int> OvertakenBy(int winner) const { return {pending_.begin(), pending_.lower_bound(winner)}; }

 protected:
  /// The candidate has succeeded or failed.
  void Settle(int index) { pending_.erase(index); }

 private:
  std::set<int> pending_;
};

}  // namespace norq::transport
