#pragma once

#include "app/proxy_settings.h"
#include "net/socket/select_breaker.h"
#include "platform/socket.h"
#include "transport/connect_profile.h"

namespace norq::transport {

class LongLink;
class NetSource;
class ResolverPair;

/// The stages of one connect, to be called in this order on the link's thread. Each enters what it learns in `profile`.
class LongLinkConnector {
 public:
  LongLinkConnector(const LongLink& link, ResolverPair& resolvers, ConnectProfile& profile)
      : link_(link), resolvers_(resolvers), profile_(profile) {}

  /// False when there is no address to connect to.
  bool FindCandidates(NetSource& net_source);
  /// False when a proxy is to be used and its name gives no address.
  bool FindProxy();
  /// An empty socket when no candidate could be reached or `breaker` was triggered.
  platform::Socket Race(SelectBreaker& breaker);

 private:
  void RecordWinner(int index, platform::SocketHandle sock);

  const LongLink& link_;
  ResolverPair& resolvers_;
  ConnectProfile& profile_;
  ProxySettings proxy_;  ///< The one to use; of the type `kNone` for a direct connect.
};

}  // namespace norq::transport
