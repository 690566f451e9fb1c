#pragma once

#include <vector>

#include "transport/connect_profile.h"
#include "transport/pending_candidates.h"

namespace norq::transport {

class LongLink;

/// Follows the race of one connect step: it reports the candidates that fail and, when the hooks ask for it, has each
/// fresh connection answer a heartbeat.
class LongLinkConnectObserver final : public PendingCandidates {
 public:
  LongLinkConnectObserver(const LongLink& link, const std::vector<IpPortEntry>& candidates)
      : link_(link), candidates_(candidates) {}

  void OnConnected(int index, const socket_address& addr, platform::SocketHandle sock, int error, int rtt_ms) override;
  bool OnNeedVerify(int index, const socket_address& addr) override;
  bool OnVerifyRequest(int index, const socket_address& addr, platform::SocketHandle sock,
                       AutoBuffer& send_buf) override;
  bool OnVerifyRecv(int index, const socket_address& addr, platform::SocketHandle sock,
                    const AutoBuffer& recv_buf) override;

 private:
  void ReportFailure(int place, int error, const socket_address& addr) const;

  const LongLink& link_;
  const std::vector<IpPortEntry>& candidates_;
};

}  // namespace norq::transport
